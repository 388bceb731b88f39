// The end of the program, with its own window, after a dialog was opened and
// closed, while one settings file could not be read: the box refusing to save
// that file is really shown and answered, the station ends cleanly (or asks
// for its restart) and the other two files are written.
#include "../zendrel_spine/child.h"

#include <QSettings>

namespace {

struct EndCase
{
    const char *mode;   // the child's SPINE_MODE: "<dialog> <end>"
    const char *unread; // the settings file made a folder, under config/
    const char *dialog; // the dialog class the operator closed
};

QStringList lines(const ChildFolder &folder, const char *name)
{
    return folder.read(name).split('\n', Qt::SkipEmptyParts);
}

TEST(ExitBoxesTest, TheRefusalAtTheEndIsShownAfterADialogAndTheOtherFilesAreWritten)
{
    const EndCase cases[] = {
        {"settings-cancel close", "setup.ini", "FrmSysSettings"},
        {"settings-esc close", "setup.ini", "FrmSysSettings"},
        {"login close", "setup.ini", "FrmDevLogin"},
        {"settings-esc language", "testSetup.ini", "FrmSysSettings"},
        {"login language", "testSetup.ini", "FrmDevLogin"},
    };
    const QStringList files = {"setup.ini", "testSetup.ini", "printer.ini"};
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.mode);
        ChildFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.path(QStringLiteral("config/") + c.unread)));
        const bool language = QByteArray(c.mode).endsWith("language");
        // Boxes are built and shown, not echoed.
        Child child(folder, c.mode, {"TORVIK_MSGBOX_TEST="});
        ASSERT_TRUE(child.finished()) << "hung";
        const QString err = child.err();
        ASSERT_EQ(child.process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        ASSERT_EQ(child.process.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(QDir(folder.path("crashdir")).isEmpty()) << "crash dump";

        EXPECT_TRUE(lines(folder, "dialogs").contains(QStringLiteral("closed ") + c.dialog))
            << folder.read("dialogs").toStdString();
        // The start's box and the end's refusal name the file; the refusal,
        // shown after the window has gone, is the last box and has no parent.
        const QStringList boxes = lines(folder, "boxes");
        ASSERT_EQ(boxes.filter(c.unread).size(), 2) << folder.read("boxes").toStdString();
        EXPECT_TRUE(boxes.last().contains(c.unread)) << boxes.last().toStdString();
        EXPECT_TRUE(boxes.last().endsWith("(parent none)")) << boxes.last().toStdString();
        EXPECT_EQ(folder.exists("restarted"), language);

        for (const QString &name : files) {
            if (name == QLatin1String(c.unread))
                EXPECT_TRUE(QFileInfo(folder.path("config/" + name)).isDir()) << "the unread file is left alone";
            else
                EXPECT_TRUE(QFileInfo(folder.path("config/" + name)).isFile()) << name.toStdString() << " written";
        }
        if (language) {
            QSettings setup(folder.path("config/setup.ini"), QSettings::IniFormat);
            EXPECT_EQ(setup.value("System/Language").toString(), QStringLiteral("en_us")) << "the switch saved";
        }
    }
}

} // namespace
