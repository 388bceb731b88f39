/*
 * Checks two start-up helpers of AppInit: the one that turns the compiler's date and time into
 * text that sorts by time, and the one that fills the main window's video settings from the active
 * stream.
 */
#include "AppConfig.h"
#include "AppInit.h"

#include <gtest/gtest.h>

namespace {

struct BuildTimeCase
{
    const char *date;
    const char *time;
    const char *expected;
};

TEST(BuildInfoTest, CompilerDateAndTimeBecomeOneSortableText)
{
    // The compiler pads a day below ten with a space, so "Jun  4 2025" must become 06-04 with
    // zeros.
    const BuildTimeCase cases[] = {
        {"Jun  4 2025", "10:33:11", "2025-06-04 10:33:11"},
        {"Jun 14 2025", "10:33:11", "2025-06-14 10:33:11"},
        {"Dec 31 2024", "23:59:59", "2024-12-31 23:59:59"},
        {"Jan  1 2026", "00:00:00", "2026-01-01 00:00:00"},
    };
    for (const BuildTimeCase &c : cases)
        EXPECT_EQ(AppInit::buildTimeText(c.date, c.time).toStdString(), c.expected) << c.date;
}

TEST(BuildInfoTest, VideoQualityForTheMainWindow)
{
    const int streams[] = {0, 1};
    // Stream follows the setting; the other three values stay the same for both streams.
    for (int stream : streams) {
        AppConfig::ActiveStream = stream;
        AppInit::initVideoQualityHigh();
        EXPECT_EQ(AppConfig::VideoQualityHighPara.Stream, stream);
        EXPECT_EQ(AppConfig::VideoQualityHighPara.NoSave, 1);
        EXPECT_EQ(AppConfig::VideoQualityHighPara.Framerate, 25);
        EXPECT_EQ(AppConfig::VideoQualityHighPara.Bitrate, 3072);
    }
}

} // namespace
