// The on-screen display: items by name (repeats allowed, set replaces the
// first, remove takes the first), drawn over the preview where no video lies:
// red text in the centre, an image at the bottom right, the time of each
// repaint.
#include "FrmPreview.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include <memory>

namespace {

// Builds a visible red text item; the tests change single fields from there. They use position 0
// for top left, 3 for bottom right, 4 for the centre and 255 for a free point, and format 0 for
// text, 2 for the clock and 4 for an image.
OsdInfo item(const QString &name, const QString &text, int position = 4)
{
    OsdInfo o;
    o.name = name;
    o.visible = true;
    o.fontSize = 40;
    o.text = text;
    o.color = QColor(QStringLiteral("#FF0000"));
    o.format = 0;
    o.position = position;
    return o;
}

// Pixels of a colour close to c in rect of image.
int countNear(const QImage &image, const QRect &rect, QRgb c)
{
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside, hence <=. The rectangle
    // must lie within the image, as pixel() has no valid answer outside it.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Adds 1 when all three channels differ by less than 40. Against pure red, (220, 10,
            // 10) counts, while a smoothed glyph edge of (200, 0, 0) differs by 55 and does not.
            n += qAbs(qRed(p) - qRed(c)) < 40 && qAbs(qGreen(p) - qGreen(c)) < 40 && qAbs(qBlue(p) - qBlue(c)) < 40;
        }
    return n;
}

class PreviewOsd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preview.reset(new FrmPreview);
        preview->resize(400, 300);
    }
    // grab() renders the widget without showing it, and each call paints the items as they are
    // then.
    QImage shot() { return preview->grab().toImage(); }
    std::unique_ptr<FrmPreview> preview;
};

TEST_F(PreviewOsd, RedCentredTextAndAnImageAtTheBottomRight)
{
    // No item has this name yet, so setOsd() adds one here instead of replacing.
    preview->setOsd(item(QStringLiteral("connStatus"), QStringLiteral("MMMM")));
    QImage mark(30, 20, QImage::Format_RGB32);
    mark.fill(QColor(0, 200, 0));
    OsdInfo image = item(QStringLiteral("logo"), QString(), 3);
    image.format = 4;
    image.image = mark;
    preview->appendOsd(image);
    const QImage s = shot();
    // Text: red pixels around the centre only, none in the corners.
    EXPECT_GT(countNear(s, QRect(150, 120, 100, 60), qRgb(255, 0, 0)), 50);
    EXPECT_EQ(countNear(s, QRect(0, 0, 100, 80), qRgb(255, 0, 0)), 0);
    EXPECT_EQ(countNear(s, QRect(0, 0, 400, 300), qRgb(255, 255, 255)), 0) << "black background";
    // Image: its top-left at (r.width - w, r.height - h) with r = (5, 5, 390, 290).
    EXPECT_EQ(s.pixel(360, 270), qRgb(0, 200, 0));
    // With a 30 by 20 image the left edge is 390 - 30 = 360 and the top 290 - 20 = 270, so the
    // last pixel inside is (389, 289). The next two checks look just outside these edges.
    EXPECT_EQ(s.pixel(389, 289), qRgb(0, 200, 0));
    EXPECT_NE(s.pixel(359, 270), qRgb(0, 200, 0));
    EXPECT_NE(s.pixel(390, 290), qRgb(0, 200, 0));
    // Not visible: not drawn.
    image.visible = false;
    preview->setOsd(image);
    EXPECT_NE(shot().pixel(360, 270), qRgb(0, 200, 0));
}

TEST_F(PreviewOsd, RepeatedNamesSetReplacesTheFirstAndRemoveTakesTheFirst)
{
    // Both items share name and text; only the corner tells which one a later call touched.
    preview->appendOsd(item(QStringLiteral("a"), QStringLiteral("WW"), 0));
    preview->appendOsd(item(QStringLiteral("a"), QStringLiteral("WW"), 3));
    const QImage both = shot();
    EXPECT_GT(countNear(both, QRect(0, 0, 120, 70), qRgb(255, 0, 0)), 20) << "first, top left";
    EXPECT_GT(countNear(both, QRect(280, 230, 120, 70), qRgb(255, 0, 0)), 20) << "second, bottom right";

    OsdInfo blue = item(QStringLiteral("a"), QStringLiteral("WW"), 0);
    blue.color = QColor(0, 0, 255);
    preview->setOsd(blue);
    const QImage set = shot();
    EXPECT_EQ(countNear(set, QRect(0, 0, 120, 70), qRgb(255, 0, 0)), 0);
    EXPECT_GT(countNear(set, QRect(0, 0, 120, 70), qRgb(0, 0, 255)), 20) << "the first replaced in place";
    EXPECT_GT(countNear(set, QRect(280, 230, 120, 70), qRgb(255, 0, 0)), 20) << "the second kept";

    // The first item of that name is now the blue one, so the red one must survive.
    preview->removeOsd(QStringLiteral("a"));
    const QImage removed = shot();
    EXPECT_EQ(countNear(removed, QRect(0, 0, 120, 70), qRgb(0, 0, 255)), 0);
    EXPECT_GT(countNear(removed, QRect(280, 230, 120, 70), qRgb(255, 0, 0)), 20);
    preview->removeOsd(QStringLiteral("absent"));
    // Whole images can be compared because no clock item is present to change between repaints.
    EXPECT_EQ(shot(), removed);
    preview->clearOsd();
    EXPECT_EQ(countNear(shot(), QRect(0, 0, 400, 300), qRgb(255, 0, 0)), 0);
}

TEST_F(PreviewOsd, TheClockShowsTheTimeOfEachRepaint)
{
    OsdInfo clock = item(QStringLiteral("clock"), QString(), 255);
    clock.format = 2;
    // The y of 60 is the text's base line, so the digits stand above it, within the rows 20 to 64
    // counted below.
    clock.point = QPoint(20, 60);
    preview->setOsd(clock);
    const QImage first = shot();
    // Read after the shot, not before. If the second turned from 1 to 2 in between, t would hold 1
    // while the shot already showed 2; the wait would end at once and both shots could show the
    // same digits.
    const QTime t = QTime::currentTime();
    // The next second shows other digits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QTime::currentTime().second() != t.second(); }, 3000));
    EXPECT_NE(shot(), first);
    EXPECT_GT(countNear(first, QRect(20, 20, 200, 45), qRgb(255, 0, 0)), 20) << "at the base line's left end";
}

TEST_F(PreviewOsd, TheWindowIsAFramelessBlackDialog)
{
    EXPECT_TRUE(preview->windowFlags() & Qt::Dialog);
    EXPECT_TRUE(preview->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Video Preview"));
    // Qt needs this attribute to paint a style sheet background on a custom QWidget subclass.
    EXPECT_TRUE(preview->testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(preview->styleSheet(), QStringLiteral("background-color:black;"));
    EXPECT_FALSE(preview->isPlaying());
}

} // namespace
