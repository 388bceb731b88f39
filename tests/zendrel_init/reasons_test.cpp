// Every reason a settings file is not read or written is given in Chinese in
// the boxes: each code, with the parameters its English text names.
#include "AppConfigReasons.h"
#include "AppInit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <cerrno>
#include <cstring>

namespace {

// The Chinese catalogue installed for the life of a test.
class Chinese
{
public:
    Chinese()
    {
        AppInit::initResources();
        loaded = zh.load(QStringLiteral(":/language/zh_CN.qm")) && QCoreApplication::installTranslator(&zh);
    }
    ~Chinese() { QCoreApplication::removeTranslator(&zh); }
    bool loaded = false;

private:
    QTranslator zh;
};

TEST(ReasonsTest, EveryReasonCodeHasItsChineseTextWithItsParameters)
{
    Chinese zh;
    ASSERT_TRUE(zh.loaded);
    // Marks for the parameters, each to be found again in both texts.
    const QString arg = QStringLiteral("/srv/ARG-%2-1");
    const SettingsReason cause = SettingsReason::system(EACCES);
    const QString causeEnglish = QString::fromLocal8Bit(std::strerror(EACCES));
    const QString causeChinese = cause.shown();
    ASSERT_NE(causeChinese, causeEnglish);
    int codes = 0;
    for (int c = SettingsReason::None + 1; c < SettingsReason::End; ++c, ++codes) {
        const auto code = SettingsReason::Code(c);
        const SettingsReason reason =
            code == SettingsReason::System ? SettingsReason::system(ENOENT) : SettingsReason(code, arg, cause);
        const QString english = reason.log();
        const QString chinese = reason.shown();
        SCOPED_TRACE(QStringLiteral("code %1: \"%2\"").arg(c).arg(english).toStdString());
        EXPECT_FALSE(english.isEmpty());
        EXPECT_FALSE(chinese.isEmpty());
        EXPECT_NE(chinese.toStdString(), english.toStdString()) << "no Chinese text";
        // What the English text names, the Chinese one names too.
        EXPECT_EQ(chinese.contains(arg), english.contains(arg)) << chinese.toStdString();
        EXPECT_EQ(chinese.contains(causeChinese), english.contains(causeEnglish)) << chinese.toStdString();
    }
    EXPECT_GE(codes, 25);
    for (int error : SettingsReason::translatedErrors()) {
        const SettingsReason reason = SettingsReason::system(error);
        EXPECT_EQ(reason.log(), QString::fromLocal8Bit(std::strerror(error)));
        EXPECT_FALSE(reason.shown().isEmpty()) << error;
        EXPECT_NE(reason.shown().toStdString(), reason.log().toStdString()) << error;
    }
}

// The log keeps the English texts, whatever the station's language; a reason
// within a reason is given in the same language as the reason around it.
TEST(ReasonsTest, TheLogTextIsEnglishAndTheBoxTextChinese)
{
    Chinese zh;
    ASSERT_TRUE(zh.loaded);
    const SettingsReason unread(SettingsReason::Unread, QString(),
                                SettingsReason(SettingsReason::LargerThan, QStringLiteral("4194304")));
    EXPECT_EQ(unread.log(),
              "it could not be read (larger than 4194304 bytes); it is not written until a read of it succeeds");
    EXPECT_EQ(unread.shown(),
              QString::fromUtf8("无法读取该文件（大于 4194304 字节）；在能够读取之前不会写入该文件"));
    const SettingsReason folder(SettingsReason::FolderError, QStringLiteral("/mnt/%1"),
                                SettingsReason(SettingsReason::DiskFull));
    EXPECT_EQ(folder.log(), "its folder /mnt/%1: disk full");
    EXPECT_EQ(folder.shown(), QString::fromUtf8("其文件夹 /mnt/%1：磁盘已满"));
    EXPECT_TRUE(SettingsReason().isEmpty());
    EXPECT_TRUE(SettingsReason().log().isEmpty());
}

} // namespace
