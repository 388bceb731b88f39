/*
 * Checks the embedded style sheet and translation catalogues by reading them directly, without
 * applying the sheet or installing a translator. Both tests call AppInit::initResources() before
 * they open a ":/" path.
 */
#include "AppConfig.h"
#include "AppInit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTranslator>

namespace {

TEST(LookTest, StyleSheetResourceIsTheDarkTheme)
{
    AppInit::initResources();
    QFile css(QStringLiteral(":/zendrel.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QByteArray text = css.readAll();
    EXPECT_TRUE(text.contains("#b1b1b1"));
    EXPECT_TRUE(text.contains("#0d1421"));
    EXPECT_TRUE(text.contains("#24344c"));
    EXPECT_TRUE(text.contains("ToggleSwitch"));
    // Every image the sheet names is embedded.
    int from = 0;
    int images = 0;
    while ((from = text.indexOf("url(:/", from)) >= 0) {
        const int end = text.indexOf(')', from);
        // Cuts out the path between the brackets: for "url(:/a.png)" at 0, end is 11, and the 7
        // characters from 4 on give ":/a.png".
        const QString image = QString::fromLatin1(text.mid(from + 4, end - from - 4));
        EXPECT_TRUE(QFile::exists(image)) << image.toStdString();
        from = end;
        ++images;
    }
    // Without a lower bound the loop would also pass on a sheet in which it found no image.
    EXPECT_GT(images, 10);
}

struct CatalogueCase
{
    const char *file;
    const char *context;
    const char *source;
    const char *translation; // "" when the catalogue holds none
};

TEST(LookTest, CataloguesOfBothLanguages)
{
    AppInit::initResources();
    const CatalogueCase cases[] = {
        {":/language/zh_CN.qm", "QObject", "Zendrel already started!", "Zendrel 已经启动！"},
        {":/language/zh_CN.qm", "QObject", "Alert", "警告"},
        {":/language/qt_zh_CN.qm", "QPlatformTheme", "Cancel", "取消"},
        {":/language/torvik_zh_CN.qm", "QUIMessageBox", "OK", "确定"},
        {":/language/en_CN.qm", "QObject", "Alert", ""},
        {":/language/qt_en.qm", "QPlatformTheme", "Cancel", ""},
        {":/language/torvik_en_CN.qm", "QUIMessageBox", "OK", ""},
    };
    for (const CatalogueCase &c : cases) {
        QTranslator t;
        ASSERT_TRUE(t.load(QLatin1String(c.file))) << c.file;
        // For an entry the catalogue lacks, translate() gives a null string, which compares equal
        // to the empty one made from "".
        EXPECT_EQ(t.translate(c.context, c.source), QString::fromUtf8(c.translation)) << c.file << " " << c.source;
    }
}

} // namespace
