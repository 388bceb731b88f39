// Every text the program or the toolkit shows has its Chinese translation:
// lupdate lists the texts of the sources and forms, and each must be
// translated by the embedded catalogue.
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
};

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

    QVector<Text> texts;
    QFile file(ts);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    QString context;
    Text text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            text = Text{context, {}, {}};
        } else if (xml.name() == QLatin1String("source")) {
            text.source = xml.readElementText();
            texts.append(text);
        } else if (xml.name() == QLatin1String("comment") && !texts.isEmpty()) {
            texts.last().comment = xml.readElementText();
        }
    }
    return texts;
}

struct CatalogueCase
{
    const char *catalogue;
    QStringList folders; // below the source tree
};

TEST(CatalogueTest, EveryShownTextHasItsChineseTranslation)
{
    AppInit::initResources();
    const QString root = qEnvironmentVariable("ZD_SOURCE_DIR", QStringLiteral(ZD_SOURCE_DIR_FALLBACK));
    const CatalogueCase cases[] = {
        {":/language/zh_CN.qm", {"app", "ipc", "ui", "helper"}},
        {":/language/torvik_zh_CN.qm", {"platform/torvik"}},
    };
    for (const CatalogueCase &c : cases) {
        QTranslator zh;
        ASSERT_TRUE(zh.load(QLatin1String(c.catalogue))) << c.catalogue;
        QStringList folders;
        for (const QString &f : c.folders)
            folders << root + QLatin1Char('/') + f;
        const QVector<Text> texts = textsIn(folders);
        EXPECT_FALSE(texts.isEmpty()) << c.catalogue;
        for (const Text &t : texts) {
            const QString zhText = zh.translate(t.context.toUtf8().constData(), t.source.toUtf8().constData(),
                                                t.comment.isEmpty() ? nullptr : t.comment.toUtf8().constData());
            EXPECT_FALSE(zhText.isEmpty()) << c.catalogue << ": no translation of \"" << t.source.toStdString()
                                           << "\" in context " << t.context.toStdString();
        }
    }
}

} // namespace
