// An ASCII settings file that begins with the bytes of a UTF-16 byte-order
// mark, through a start of the program and its close: it is not read as
// UTF-16, a box at the start names it, and the close leaves it byte for byte.
#include "../zendrel_spine/child.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

TEST(Utf16MarkSavesTest, AnAsciiFileAfterTheMarksBytesIsNamedAtTheStartAndKept)
{
    ChildFolder folder;
    // 94 bytes: read in pairs, it would decode as UTF-16 without a fault.
    const QByteArray setup = "\xFF\xFE old mark\n[System]\nLanguage=en_us\nReconnectInterval=9\nConfigVersion=1\n"
                             "[Station]\nNote=line 3\n";
    ASSERT_EQ(setup.size(), 94);
    folder.write("config/setup.ini", setup);
    const QString file = QFileInfo(folder.path("config")).canonicalFilePath() + "/setup.ini";
    Child child(folder, "run");
    ASSERT_TRUE(waitForFile(folder, "loaded")) << child.err().toStdString();
    EXPECT_EQ(folder.read("loaded"), QStringLiteral("ReconnectInterval=30\n"));
    quit(folder, 0);
    ASSERT_TRUE(child.finished());
    EXPECT_EQ(child.process.exitCode(), 0);
    // A box's text may run over several lines. The start's names the file with the reason, the
    // close's (the last) names it as not saved.
    const QStringList boxes = ("\n" + child.err()).split("\nmsgbox ").filter(QRegularExpression("^warning: "));
    ASSERT_FALSE(boxes.isEmpty()) << child.err().toStdString();
    EXPECT_EQ(boxes.filter(file + " (").size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes.last().contains(QString::fromUtf8("%1\xEF\xBC\x9A").arg(file))) << boxes.last().toStdString();
    QFile kept(folder.path("config/setup.ini"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == setup);
}

} // namespace
