// Every text the program or the toolkit shows has its Chinese translation:
// lupdate lists the texts of the sources and forms into a temporary catalogue;
// each must stand finished in the committed one and be translated by the
// embedded one.
#include "AppInit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// One message of a catalogue. In a list fresh from lupdate the source fields matter; in the
// committed catalogue the translation and its state do too.
struct Text
{
    QString context, source, comment;
    QString translation;
    bool unfinished = false;
    // The same source may be translated differently in another context or with another comment, so
    // all three make the key. The separator U+0001 cannot occur in XML text, so "ab" + "c" and "a"
    // + "bc" give different keys.
    QString key() const { return context + QChar(1) + source + QChar(1) + comment; }
};

QVector<Text> readCatalogue(const QString &ts);

QVector<Text> textsIn(const QStringList &folders)
{
    QTemporaryDir tmp;
    // The catalogue is new on each run, so it holds just the texts the sources have now. The
    // folder is deleted on return, after readCatalogue() has copied the texts out.
    const QString ts = tmp.filePath("all.ts");
    QStringList args = {"-silent", "-locations", "none", "-extensions", "cpp,h,ui"};
    for (const QString &f : folders)
        if (QDir(f).exists())
            args << f;
    args << "-ts" << ts;
    QProcess lupdate;
    lupdate.start(QStringLiteral("lupdate"), args);
    // False both when the program cannot be started and when it runs for more than a minute.
    EXPECT_TRUE(lupdate.waitForFinished(60000)) << "lupdate (qttools5-dev-tools) must be installed";
    EXPECT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    return readCatalogue(ts);
}

// Reads the file as a stream in one pass. A context's name stands before its messages, so the last
// name read belongs to each message that follows, and the elements inside a message fill the last
// entry of the list. A file that cannot be opened gives an empty list.
QVector<Text> readCatalogue(const QString &ts)
{
    QVector<Text> texts;
    QFile file(ts);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            texts.append(Text{context, {}, {}, {}, false});
        } else if (texts.isEmpty()) {
            // The elements that open the file come before any message, and last() must not be
            // called on an empty list.
            continue;
        } else if (xml.name() == QLatin1String("source")) {
            texts.last().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("comment")) {
            texts.last().comment = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute is read first because readElementText() moves the reader on to the end
            // of the element. A translation without the attribute counts as finished.
            texts.last().unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            texts.last().translation = xml.readElementText();
        }
    }
    return texts;
}

// Pairs the compiled catalogue, named by its resource path, with the committed source it is
// checked beside and the folders whose texts both must cover.
struct CatalogueCase
{
    const char *catalogue;
    const char *committed; // below the source tree
    QStringList folders;   // below the source tree
};

TEST(CatalogueTest, EveryShownTextHasItsChineseTranslation)
{
    // Comes before any load(), as the compiled catalogues are opened from resource paths.
    AppInit::initResources();
    // The environment can name another source tree; otherwise the path built into the test is
    // used.
    const QString root = qEnvironmentVariable("ZD_SOURCE_DIR", QStringLiteral(ZD_SOURCE_DIR_FALLBACK));
    const CatalogueCase cases[] = {
        {":/language/zh_CN.qm", "app/language/zh_CN.ts", {"app", "ipc", "ui", "helper"}},
        {":/language/torvik_zh_CN.qm", "platform/torvik/language/torvik_zh_CN.ts", {"platform/torvik"}},
    };
    for (const CatalogueCase &c : cases) {
        QTranslator zh;
        ASSERT_TRUE(zh.load(QLatin1String(c.catalogue))) << c.catalogue;
        QStringList folders;
        for (const QString &f : c.folders)
            folders << root + QLatin1Char('/') + f;
        const QVector<Text> texts = textsIn(folders);
        EXPECT_FALSE(texts.isEmpty()) << c.catalogue;
        // Indexed by key so that each text is found directly. If the committed file cannot be read
        // the table is empty, and every text is then reported as missing.
        QHash<QString, Text> committed;
        for (const Text &t : readCatalogue(root + QLatin1Char('/') + QLatin1String(c.committed)))
            committed.insert(t.key(), t);
        for (const Text &t : texts) {
            const auto entry = committed.constFind(t.key());
            if (entry == committed.constEnd()) {
                // Records the failure and goes on, so that one run lists every missing text;
                // without an entry there is nothing for the checks below to read.
                ADD_FAILURE() << c.committed << ": missing \"" << t.source.toStdString() << "\" in context "
                              << t.context.toStdString();
                continue;
            }
            // An entry marked finished but left blank fails as well.
            EXPECT_FALSE(entry->unfinished || entry->translation.isEmpty())
                << c.committed << ": unfinished \"" << t.source.toStdString() << "\" in context "
                << t.context.toStdString();
            // The compiled catalogue is a separate file and can lag behind the committed one, so
            // it is asked too. An empty answer means it has no such message; a text without a
            // comment is looked up with null.
            const QString zhText = zh.translate(t.context.toUtf8().constData(), t.source.toUtf8().constData(),
                                                t.comment.isEmpty() ? nullptr : t.comment.toUtf8().constData());
            EXPECT_FALSE(zhText.isEmpty()) << c.catalogue << ": no translation of \"" << t.source.toStdString()
                                           << "\" in context " << t.context.toStdString();
        }
    }
}

// One Chinese term per test item: every text that names the item, in every
// context, carries the term of the main window's button (its hot key left
// off), or the plan editor's for the PTZ steps, which have no button text.
TEST(CatalogueTest, EachTestItemHasOneChineseTermInEveryContext)
{
    // Context and source pick the one message whose translation sets the term; the pattern then
    // finds every message that speaks of the item, spelled or spaced in slightly different ways.
    struct Item
    {
        const char *context, *source; // the reference text
        const char *names;             // what names the item in any English text
    };
    // The patterns allow for the spellings in use: the first one takes "Loudspeaker Test",
    // "Louderspeaker test" and "lodspeakertest". Word boundaries keep out longer words, so
    // "^print\b" takes "Print(P)" but not "Printer".
    const Item items[] = {
        {"FrmZendrel", "Loudspeaker Test(Q)", "lou?d(er)?speaker ?test"},
        {"FrmZendrel", "MIC Test(A)", "\\bmic ?test"},
        {"FrmZendrel", "White Light Test(Z)", "white ?light ?test"},
        {"FrmZendrel", "Infrared Light Test(W)", "infrared ?light ?test"},
        {"FrmZendrel", "IRCut Night Test(S)", "ircut ?night ?test"},
        {"FrmZendrel", "IRCut Day Test(X)", "ircut ?day ?test"},
        {"FrmZendrel", "WIFI Signal Test(E)", "wi-?fi ?signal ?test"},
        {"FrmZendrel", "4G Signal Test(D)", "4g ?(module )?signal ?test"},
        {"FrmZendrel", "Switch Sensor Test(C)", "switch ?sensor ?test"},
        {"FrmZendrelClass", "Sync Time(U)", "\\bsync ?time"},
        {"FrmZendrelClass", "TF Card Format(I)", "tf ?card ?format"},
        {"FrmZendrelClass", "Factory Reset(O)", "factory ?reset"},
        {"FrmZendrelClass", "Print(P)", "^print\\b"},
        {"FrmAutoTest", "PtzLeft", "ptz ?left"},
        {"FrmAutoTest", "PtzRight", "ptz ?right"},
        {"FrmAutoTest", "PtzUP", "ptz ?up"},
        {"FrmAutoTest", "PtzDown", "ptz ?down"},
        {"FrmAutoTest", "PtzReset", "ptz ?reset"},
    };
    const QString root = qEnvironmentVariable("ZD_SOURCE_DIR", QStringLiteral(ZD_SOURCE_DIR_FALLBACK));
    const QVector<Text> texts = readCatalogue(root + QStringLiteral("/app/language/zh_CN.ts"));
    ASSERT_FALSE(texts.isEmpty());
    for (const Item &item : items) {
        QString term;
        for (const Text &t : texts)
            if (t.context == QLatin1String(item.context) && t.source == QLatin1String(item.source))
                term = t.translation;
        // Only a single capital in brackets at the very end is cut, such as "(Q)". The plan
        // editor's terms have none and stay as they are.
        term.remove(QRegularExpression(QStringLiteral("\\([A-Z]\\)$")));
        // An empty term would be contained in every translation and the checks below would pass
        // without comparing anything.
        ASSERT_FALSE(term.isEmpty()) << item.context << " " << item.source;
        const QRegularExpression names(QLatin1String(item.names), QRegularExpression::CaseInsensitiveOption);
        int found = 0;
        for (const Text &t : texts) {
            if (!names.match(t.source).hasMatch())
                continue;
            ++found;
            EXPECT_TRUE(t.translation.contains(term))
                << t.context.toStdString() << ": \"" << t.source.toStdString() << "\" is \""
                << t.translation.toStdString() << "\", not the term \"" << term.toStdString() << "\"";
        }
        // The reference text matches its own pattern and contains its own term, so a count of one
        // would mean that nothing else had been compared.
        EXPECT_GE(found, 2) << item.source << ": named in more than one place";
    }
}

} // namespace
