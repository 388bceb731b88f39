// The end of the program, with its own window, after a dialog was opened and
// closed, while one settings file could not be read, or could not be written
// as it would pass the size a start reads: the close's box naming that file
// is really shown and answered, the station ends cleanly (or asks for its
// restart) and the other two files are written. The binary runs in a network
// namespace of its own: the window's search never reaches a real network.
#include "../zendrel_spine/child.h"
#include "zd_ini_read.h"

#include <QSettings>

namespace {

enum class Damage { Folder, NearTheBound };

struct EndCase
{
    const char *mode;   // the child's SPINE_MODE: "<dialog> <end>"
    const char *file;   // the settings file under config/ that is not saved
    Damage damage;      // a folder in its place (unread), or a text near the size bound (read, not written)
    const char *dialog; // the dialog class the operator closed
};

QStringList lines(const ChildFolder &folder, const char *name)
{
    return folder.read(name).split('\n', Qt::SkipEmptyParts);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ExitBoxesTest, TheRefusalAtTheEndIsShownAfterADialogAndTheOtherFilesAreWritten)
{
    const EndCase cases[] = {
        {"settings-cancel close", "setup.ini", Damage::Folder, "FrmSysSettings"},
        {"settings-esc close", "setup.ini", Damage::Folder, "FrmSysSettings"},
        {"login close", "setup.ini", Damage::Folder, "FrmDevLogin"},
        {"settings-esc language", "testSetup.ini", Damage::Folder, "FrmSysSettings"},
        {"login language", "testSetup.ini", Damage::Folder, "FrmDevLogin"},
        {"settings-cancel close", "setup.ini", Damage::NearTheBound, "FrmSysSettings"},
        {"login language", "setup.ini", Damage::NearTheBound, "FrmDevLogin"},
    };
    const QStringList files = {"setup.ini", "testSetup.ini", "printer.ini"};
    for (const EndCase &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.damage == Damage::Folder ? ", folder" : ", near the bound"));
        ChildFolder folder;
        const QString damaged = QStringLiteral("config/") + c.file;
        QByteArray near;
        if (c.damage == Damage::Folder) {
            ASSERT_TRUE(QDir().mkpath(folder.path(damaged)));
        } else {
            // Read at the start; what the close adds would take it past the bound. In English, to read the reason.
            const QByteArray head = "[System]\nLanguage=en_us\n[Notes]\nText=";
            near = head + QByteArray(int(IniRead::kMaxBytes) - 100 - head.size(), 'a') + '\n';
            folder.write(damaged, near);
        }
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
        // The close's box names the file (an unread one also the start's);
        // shown after the window has gone, it is the last box and has no parent.
        const QStringList boxes = lines(folder, "boxes");
        ASSERT_EQ(boxes.filter(c.file).size(), c.damage == Damage::Folder ? 2 : 1) << folder.read("boxes").toStdString();
        EXPECT_TRUE(boxes.last().contains(c.file)) << boxes.last().toStdString();
        EXPECT_TRUE(boxes.last().endsWith("(parent none)")) << boxes.last().toStdString();
        if (c.damage == Damage::NearTheBound)
            EXPECT_TRUE(boxes.last().contains(QStringLiteral("%1: it would be larger than %2 bytes")
                                                  .arg(QFileInfo(folder.path(damaged)).canonicalFilePath())
                                                  .arg(IniRead::kMaxBytes)))
                << boxes.last().toStdString();
        EXPECT_EQ(folder.exists("restarted"), language);

        for (const QString &name : files) {
            if (name == QLatin1String(c.file) && c.damage == Damage::Folder)
                EXPECT_TRUE(QFileInfo(folder.path("config/" + name)).isDir()) << "the unread file is left alone";
            else if (name == QLatin1String(c.file))
                EXPECT_TRUE(bytesOf(folder.path(damaged)) == near) << "the file is kept as it was";
            else
                EXPECT_TRUE(QFileInfo(folder.path("config/" + name)).isFile()) << name.toStdString() << " written";
        }
        if (language && QLatin1String(c.file) != QLatin1String("setup.ini")) {
            QSettings setup(folder.path("config/setup.ini"), QSettings::IniFormat);
            EXPECT_EQ(setup.value("System/Language").toString(), QStringLiteral("en_us")) << "the switch saved";
        }
    }
}

} // namespace
