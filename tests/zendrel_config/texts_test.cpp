// Every text the operator can enter reads back exactly as entered, whatever
// its characters, and a group the station does not know, whatever it holds,
// never keeps the rest of its file from being saved.
#include "config_fixture.h"

namespace {

struct Text
{
    const char *name;
    QString text;
    bool plain; // written as its UTF-8 bytes, nothing escaped
};

const Text kTexts[] = {
    {"emoji", QString::fromUtf8("a\xF0\x9F\x98\x80z"), true},
    {"U+20000", QString::fromUtf8("x\xF0\xA0\x80\x80y"), true},
    {"combining marks", QString::fromUtf8("e\xCC\x81 a\xCC\x88 n\xCC\x83"), true},
    {"right to left", QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"), true},
    {"CJK before hex digits", QString::fromUtf8("\xE5\x9E\x8B\xE5\x8F\xB7" "1a IPC-\xC3\x84" "0f"), true},
    {"INI specials", QStringLiteral("\\ \" ; = , %"), false},
    {"blanks", QStringLiteral("  two  "), false},
    {"variant-like", QStringLiteral("@Variant(\\0\\0\\0\\x7f)"), false},
    {"byte-array-like", QStringLiteral("@ByteArray(ab)"), false},
    // Typed into a file by hand, a list whose item begins with "@".
    {"list with an @ item", QStringLiteral("a,@b"), false},
    {"emoji then digit", QString::fromUtf8("\xF0\x9F\x98\x80" "1"), true},
    // U+FEFF, as a text pasted from another system's file may begin, where the reader would take it for a
    // byte-order mark.
    // QString::fromUtf8 would drop a leading U+FEFF as a byte-order mark.
    {"U+FEFF first", QString(QChar(0xFEFF)) + QStringLiteral("Line 7"), false},
    {"U+FEFF after a quote", QString::fromUtf8("\"\xEF\xBB\xBF" "a\""), false},
    {"U+FEFF after a backslash", QString::fromUtf8("C:\\\xEF\xBB\xBF" "x"), false},
    {"U+FEFF after a tab", QString::fromUtf8("a\t\xEF\xBB\xBF" "b"), false},
    {"U+FEFF after a comma", QString::fromUtf8("a,\xEF\xBB\xBF" "b"), false},
    {"U+FEFF alone", QString(QChar(0xFEFF)), false},
    {"U+FEFF before hex digits", QString(QChar(0xFEFF)) + QStringLiteral("1a"), false},
};

struct Field
{
    const char *name;
    const char *file;
    void (*set)(const QString &text);
    QString (*get)();
    // Another key of the same file, changed beside the text.
    void (*setOther)();
    bool (*otherSaved)();
    void (*read)(const QString &path);
    bool (*write)(const QString &path);
};

const Field kFields[] = {
    {"label text", "printer.ini", [](const QString &t) { AppConfig::Printer.CustomizeContext_1 = t; },
     [] { return AppConfig::Printer.CustomizeContext_1; }, [] { AppConfig::Printer.Copies = 2; },
     [] { return AppConfig::Printer.Copies == 2; }, AppConfig::readPrinterConfig, AppConfig::writePrinterConfig},
    {"QR code text", "printer.ini", [](const QString &t) { AppConfig::Printer.CustomizeQRcodeContext = t; },
     [] { return AppConfig::Printer.CustomizeQRcodeContext; }, [] { AppConfig::Printer.Copies = 2; },
     [] { return AppConfig::Printer.Copies == 2; }, AppConfig::readPrinterConfig, AppConfig::writePrinterConfig},
    {"barcode text", "printer.ini", [](const QString &t) { AppConfig::Printer.CustomizeBarcodeContext = t; },
     [] { return AppConfig::Printer.CustomizeBarcodeContext; }, [] { AppConfig::Printer.Copies = 2; },
     [] { return AppConfig::Printer.Copies == 2; }, AppConfig::readPrinterConfig, AppConfig::writePrinterConfig},
    {"model", "printer.ini", [](const QString &t) { AppConfig::Printer.ProductModelContext = t; },
     [] { return AppConfig::Printer.ProductModelContext; }, [] { AppConfig::Printer.Copies = 2; },
     [] { return AppConfig::Printer.Copies == 2; }, AppConfig::readPrinterConfig, AppConfig::writePrinterConfig},
    {"label layout", "layout.ini", [](const QString &t) { AppConfig::Printer.CustomizeContext_2 = t; },
     [] { return AppConfig::Printer.CustomizeContext_2; }, [] { AppConfig::Printer.DoubleRow = true; },
     [] { return AppConfig::Printer.DoubleRow; },
     [](const QString &p) { AppConfig::readPrinterLayout(p); }, AppConfig::writePrinterConfig},
    {"plan name", "testSetup.ini",
     [](const QString &t) {
         AppConfig::AutoTestPlans.insert(t, {{2, 9}});
         AppConfig::CurrentPlan = t;
     },
     [] {
         const QStringList names = AppConfig::AutoTestPlans.keys();
         return names.size() == 1 && names[0] == AppConfig::CurrentPlan ? names[0] : QStringLiteral("<plans>");
     },
     [] { AppConfig::TestItemMatrix[1][8] = true; }, [] { return AppConfig::TestItemMatrix[1][8]; },
     AppConfig::readTestConfig, AppConfig::writeTestConfig},
    {"version", "setup.ini", [](const QString &t) { AppConfig::ComparedVersion = t; },
     [] { return AppConfig::ComparedVersion; },
     [] {
         AppConfig::ReconnectInterval = 55;
         // As a read leaves them.
         AppConfig::ConfigVersion = 1;
         AppConfig::AutoCheckUpgrade = 0;
     },
     [] { return AppConfig::ReconnectInterval == 55; }, AppConfig::readConfig, AppConfig::writeConfig},
};

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(ConfigTest, EveryEnteredTextReadsBackExactlyAndTheOtherKeysAreSaved)
{
    for (const Field &f : kFields) {
        for (const Text &t : kTexts) {
            SCOPED_TRACE(std::string(f.name) + ", " + t.name);
            QFile::remove(path(f.file));
            AppConfig::resetToStartValues();
            f.set(t.text);
            f.setOther();
            ASSERT_TRUE(f.write(path(f.file))) << warnings().join('\n').toStdString();
            if (t.plain)
                EXPECT_TRUE(bytesOf(path(f.file)).contains(t.text.toUtf8())) << bytesOf(path(f.file)).constData();
            AppConfig::resetToStartValues();
            f.read(path(f.file));
            EXPECT_EQ(f.get(), t.text);
            EXPECT_TRUE(f.otherSaved());
            // Written again as read: the same bytes.
            const QString once = QString::fromUtf8(bytesOf(path(f.file)));
            ASSERT_TRUE(f.write(path(f.file)));
            EXPECT_EQ(QString::fromUtf8(bytesOf(path(f.file))), once);
        }
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

// The station's own reading of an unknown group's value.
QVariant unknownValue(const QString &file, const QString &key)
{
    IniRead ini(file);
    return ini.ini().value(key);
}

TEST_F(ConfigTest, AnUnknownGroupKeepsWhatItHoldsAndTheRestIsSaved)
{
    for (const Text &t : kTexts) {
        SCOPED_TRACE(t.name);
        log.clear();
        // As an editor left it: the text as it stands, and in the group's name.
        const QByteArray rest = "[Station]\nNote=" + t.text.toUtf8() + "\n[Line " +
                                t.text.toUtf8().replace('[', '(').replace(']', ')') + "]\nA=1\n";
        writeText("setup.ini", "[System]\nReconnectInterval=40\n" + rest);
        // As the station reads it: each line on its own.
        IniRead before(path("setup.ini"), IniRead::kMaxBytes, true);
        const QStringList keys = before.ini().allKeys();
        ASSERT_EQ(keys.size(), 3) << keys.join('|').toStdString();
        AppConfig::resetToStartValues();
        AppConfig::readConfig(path("setup.ini"));
        ASSERT_EQ(AppConfig::ReconnectInterval, 40);
        AppConfig::ReconnectInterval = 41;
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
        IniRead after(path("setup.ini"), IniRead::kMaxBytes, true);
        EXPECT_EQ(after.ini().value("System/ReconnectInterval").toInt(), 41);
        for (const QString &key : keys)
            if (!key.startsWith("System/"))
                EXPECT_EQ(after.ini().value(key), before.ini().value(key)) << key.toStdString();
        // The lines the station does not set stand as written.
        EXPECT_TRUE(bytesOf(path("setup.ini")).contains(rest)) << bytesOf(path("setup.ini")).constData();
    }
}

TEST_F(ConfigTest, AGroupLineWithoutANameStaysAsItIsAndTheRestIsSaved)
{
    // A "#" line is not read there, as anywhere, and stays.
    const QByteArray nameless = "[]\nx=1\n# a note\n[ ]\ny=a\xF0\x9F\x98\x80\n[Extra]\nA=1\n";
    writeText("setup.ini", "[System]\nReconnectInterval=40\n" + nameless);
    AppConfig::readConfig(path("setup.ini"));
    AppConfig::ReconnectInterval = 41;
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini"))) << warnings().join('\n').toStdString();
    const QByteArray once = bytesOf(path("setup.ini"));
    EXPECT_TRUE(once.contains(nameless)) << once.constData();
    EXPECT_EQ(stored("setup.ini", "System/ReconnectInterval").toInt(), 41);
    EXPECT_EQ(stored("setup.ini", "Extra/A").toInt(), 1);
    const QStringList w = warnings();
    ASSERT_EQ(w.size(), 1) << w.join('\n').toStdString();
    EXPECT_TRUE(w[0].contains(QStringLiteral("%1 line 5 could not be read").arg(path("setup.ini")))) << w[0].toStdString();

    // Saved again: the same file.
    AppConfig::resetToStartValues();
    AppConfig::readConfig(path("setup.ini"));
    EXPECT_EQ(AppConfig::ReconnectInterval, 41);
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
    EXPECT_EQ(bytesOf(path("setup.ini")), once);
}

} // namespace
