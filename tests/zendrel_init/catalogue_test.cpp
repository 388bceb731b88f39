// Every text the program or the toolkit shows has its Chinese translation:
// lupdate lists the texts of the sources and forms into a temporary catalogue;
// each must stand finished in the committed one and be translated by the
// embedded one.
#include "AppInit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

struct Text
{
    QString context, source, comment;
    QString translation;
    bool unfinished = false;
    QString key() const { return context + QChar(1) + source + QChar(1) + comment; }
};

QVector<Text> readCatalogue(const QString &ts);

QVector<Text> textsIn(const QStringList &folders)
{
    QTemporaryDir tmp;
    const QString ts = tmp.filePath("all.ts");
    QStringList args = {"-silent", "-locations", "none", "-extensions", "cpp,h,ui"};
    for (const QString &f : folders)
        if (QDir(f).exists())
            args << f;
    args << "-ts" << ts;
    QProcess lupdate;
    lupdate.start(QStringLiteral("lupdate"), args);
    EXPECT_TRUE(lupdate.waitForFinished(60000)) << "lupdate (qttools5-dev-tools) must be installed";
    EXPECT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    return readCatalogue(ts);
}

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
            continue;
        } else if (xml.name() == QLatin1String("source")) {
            texts.last().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("comment")) {
            texts.last().comment = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            texts.last().unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            texts.last().translation = xml.readElementText();
        }
    }
    return texts;
}

struct CatalogueCase
{
    const char *catalogue;
    const char *committed; // below the source tree
    QStringList folders;   // below the source tree
};

TEST(CatalogueTest, EveryShownTextHasItsChineseTranslation)
{
    AppInit::initResources();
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
        QHash<QString, Text> committed;
        for (const Text &t : readCatalogue(root + QLatin1Char('/') + QLatin1String(c.committed)))
            committed.insert(t.key(), t);
        for (const Text &t : texts) {
            const auto entry = committed.constFind(t.key());
            if (entry == committed.constEnd()) {
                ADD_FAILURE() << c.committed << ": missing \"" << t.source.toStdString() << "\" in context "
                              << t.context.toStdString();
                continue;
            }
            EXPECT_FALSE(entry->unfinished || entry->translation.isEmpty())
                << c.committed << ": unfinished \"" << t.source.toStdString() << "\" in context "
                << t.context.toStdString();
            const QString zhText = zh.translate(t.context.toUtf8().constData(), t.source.toUtf8().constData(),
                                                t.comment.isEmpty() ? nullptr : t.comment.toUtf8().constData());
            EXPECT_FALSE(zhText.isEmpty()) << c.catalogue << ": no translation of \"" << t.source.toStdString()
                                           << "\" in context " << t.context.toStdString();
        }
    }
}

} // namespace
