// A reply's text before any reader sees it: the encoding it is read in, and
// the linear pass that refuses what a reader would be slow over.
#include "OnvifQuery.h"
#include "OnvifReplyText.h"

#include <QDomDocument>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const char* kEnvelope =
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body><tds:GetDeviceInformationResponse>"
    "<tds:Model>%1</tds:Model></tds:GetDeviceInformationResponse></s:Body></s:Envelope>";

// `text` in the encoding `codec`, without a byte order mark.
QByteArray encoded(const QString& text, const char* codec)
{
    QTextCodec::ConverterState noByteOrderMark(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codec)->fromUnicode(text.constData(), text.size(), &noByteOrderMark);
}

// A device information reply naming `model`, in the encoding `codec`, led by
// `declaration`.
QByteArray modelReply(const QString& declaration, const QString& model, const char* codec)
{
    return encoded(declaration + QString::fromLatin1(kEnvelope).arg(model), codec);
}

QString declaring(const char* encoding)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(QLatin1String(encoding));
}

// What the reply reader before this one read: the stream reader taking the
// bytes and decoding them itself. Null when it refused the reply.
QString streamReaderModel(const QByteArray& reply)
{
    QXmlStreamReader reader(reply);
    reader.setNamespaceProcessing(false);
    QDomDocument document;
    if (!document.setContent(&reader, false))
        return QString();
    return document.elementsByTagName(QStringLiteral("tds:Model")).at(0).toElement().text();
}

struct ModelRead {
    bool accepted = false;
    std::string tree;                     // parseDeviceInformation
    std::string byTag, byName, between;   // the byte searches
};

ModelRead readModel(const QByteArray& reply)
{
    OnvifQuery q;
    ModelRead read;
    read.accepted = q.setData(reply, QString());
    OnvifDeviceInfo info;
    q.parseDeviceInformation(info);
    read.tree = info.model.toStdString();
    read.byTag = q.getValueByTag(QStringLiteral("tds:Model")).toStdString();
    read.byName = q.getValueByName(QStringLiteral("Model")).toStdString();
    read.between = q.getValueBetween(QStringLiteral("tds:Model")).toStdString();
    return read;
}

// Both readers read `model`.
void expectRead(const ModelRead& read, const QString& model)
{
    const std::string expected = model.toStdString();
    EXPECT_EQ(read.tree, expected);
    EXPECT_EQ(read.byTag, expected);
    EXPECT_EQ(read.byName, expected);
    EXPECT_EQ(read.between, expected);
}

} // namespace

// A reply declared in a single-byte or double-byte encoding is read in it:
// the tree and the byte searches read the same accented or Chinese value.
TEST(OnvifReplyText, DeclaredEncodingsAreReadByTheTreeAndTheByteSearches)
{
    const QString latin = QStringLiteral("Caf\u00e9 \u00c0\u00ff");
    // In windows-1252 the bytes 0x80, 0x93, 0x94 and 0x99, which ISO-8859-1 reads otherwise.
    const QString windows = QStringLiteral("\u20ac \u201cD\u00e9j\u00e0\u201d \u2122");
    const QString chinese = QStringLiteral("\u524d\u95e8\u6444\u50cf\u673a");
    const struct {
        const char* declared;
        const char* codec;   // what the bytes are written in
        QString model;
    } rows[] = {
        {"ISO-8859-1", "ISO-8859-1", latin},
        {"iso-8859-1", "ISO-8859-1", latin},
        {"iso_8859-1", "ISO-8859-1", latin},
        {"ISO8859-1", "ISO-8859-1", latin},
        {"Latin-1", "ISO-8859-1", latin},
        {"latin1", "ISO-8859-1", latin},
        {"windows-1252", "windows-1252", windows},
        {"WINDOWS-1252", "windows-1252", windows},
        {"cp1252", "windows-1252", windows},
        {"GBK", "GBK", chinese},
        {"gb2312", "GBK", chinese},
        {"UTF-16LE", "UTF-16LE", chinese},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.declared);
        const QByteArray reply = modelReply(declaring(row.declared), row.model, row.codec);
        ASSERT_NE(reply.toHex(), row.model.toUtf8().toHex());
        const ModelRead read = readModel(reply);
        ASSERT_TRUE(read.accepted);
        expectRead(read, row.model);
        EXPECT_EQ(streamReaderModel(reply).toStdString(), row.model.toStdString()) << "as the stream reader reads it";
    }
}

// Where a camera could send it, a reply the stream reader took from its bytes
// is taken and read alike: stray bytes after the last whole character, and an
// encoding declared however far into the declaration. What it refused stays
// refused.
TEST(OnvifReplyText, RepliesAreReadAsTheStreamReaderReadsTheirBytes)
{
    const QString model = QStringLiteral("Caf\u00e9");
    const QString plain = declaring("UTF-8");
    const QString farDeclaration =
        QStringLiteral("<?xml version=\"1.0\"%1encoding=\"ISO-8859-1\"?>").arg(QString(2000, QLatin1Char(' ')));
    const struct {
        const char* name;
        QByteArray reply;
        bool accepted;
    } rows[] = {
        {"UTF-16LE and a stray byte", modelReply(QString(), model, "UTF-16LE") + '\0', true},
        {"UTF-16LE with its mark and a stray byte", "\xff\xfe" + modelReply(QString(), model, "UTF-16LE") + '\0',
         true},
        {"UTF-16BE with its mark and a stray byte", "\xfe\xff" + modelReply(QString(), model, "UTF-16BE") + 'x',
         true},
        {"UTF-32LE and three stray bytes", modelReply(QString(), model, "UTF-32LE") + "\0\0\0", true},
        {"UTF-8 and half a character", modelReply(plain, model, "UTF-8") + "\xc3", true},
        {"encoding after 2000 blanks", modelReply(farDeclaration, model, "ISO-8859-1"), true},
        {"encoding after 2000 blanks in UTF-16LE",
         modelReply(QString(farDeclaration).replace(QLatin1String("ISO-8859-1"), QLatin1String("UTF-16LE")), model,
                    "UTF-16LE"),
         true},
        {"a byte not in UTF-8", modelReply(plain, model, "ISO-8859-1"), false},
        {"an encoding no codec reads", modelReply(declaring("x-none"), model, "UTF-8"), false},
        {"half a character inside", modelReply(plain, QStringLiteral("a\xc3"), "ISO-8859-1"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ModelRead read = readModel(row.reply);
        const QString before = streamReaderModel(row.reply);
        EXPECT_EQ(!before.isNull(), row.accepted) << "the stream reader's verdict";
        EXPECT_EQ(read.accepted, row.accepted);
        if (!row.accepted || !read.accepted)
            continue;
        EXPECT_EQ(before.toStdString(), model.toStdString());
        expectRead(read, model);
    }
}

// The linear pass refuses a document type declaration where it starts, not
// inside what holds no markup.
TEST(OnvifReplyText, DocumentTypeDeclarationIsRefusedWhereItStarts)
{
    const struct {
        const char* text;
        const char* refusal;
    } rows[] = {
        {"<!DOCTYPE r><r/>", "document type declaration"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ATTLIST r a CDATA \"x\">]>\n<r/>", "document type declaration"},
        {"<?xml version=\"1.0\"?><!-- a --><?pi x?><!DOCTYPE r SYSTEM \"r.dtd\"><r/>", "document type declaration"},
        {"<r><!-- <!DOCTYPE r> --></r>", ""},
        {"<r><![CDATA[<!DOCTYPE r>]]></r>", ""},
        {"<?pi <!DOCTYPE r>?><r/>", ""},
        {"<r a='<!DOCTYPE r>' b=\"<!DOCTYPE\"/>", ""},
        {"<r>&lt;!DOCTYPE r&gt;</r>", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(replyMarkupRefusal(QString::fromLatin1(row.text), OnvifQuery::kMaxAttributes).toStdString(),
                  row.refusal);
    }
}

namespace {

// A declaration's internal subset grown to `bytes`: `item(i)` repeated
// inside `<!DOCTYPE r [` ... `close]>`, in UTF-8 or UTF-16LE.
QByteArray hostileSubset(int bytes, const std::function<QString(int)>& item, const QString& close, const char* codec)
{
    const QString head =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><!DOCTYPE r [").arg(QLatin1String(codec));
    const QString tail = close + QStringLiteral("]><r/>");
    const int width = encoded(QStringLiteral("x"), codec).size();
    QString text = head;
    for (int i = 0;; ++i) {
        const QString next = item(i);
        if ((text.size() + next.size() + tail.size()) * width > bytes)
            break;
        text += next;
    }
    return encoded(text + tail, codec);
}

} // namespace

// A declaration full of attribute declarations costs the stream reader time
// growing with the square of its size (seconds at 1 MiB). It is refused by
// the pass that looks at each character once, before any reader sees it.
TEST(OnvifReplyText, DocumentTypeDeclarationsOfAMebibyteAreRefusedBeforeAnyReader)
{
    const auto oneList = [](int i) {
        return (i == 0 ? QStringLiteral("<!ATTLIST e") : QString()) + QStringLiteral(" a%1 CDATA \"x\"").arg(i, 0, 36);
    };
    const auto manyLists = [](int i) { return QStringLiteral("<!ATTLIST e a%1 CDATA \"x\">").arg(i, 0, 36); };
    const auto entities = [](int i) { return QStringLiteral("<!ENTITY e%1 \"x\">").arg(i, 0, 36); };
    const struct {
        const char* name;
        std::function<QString(int)> item;
        const char* close;
    } shapes[] = {{"one list", oneList, ">"}, {"many lists", manyLists, ""}, {"entities", entities, ""}};
    for (const auto& shape : shapes) {
        for (const char* codec : {"UTF-8", "UTF-16LE"}) {
            SCOPED_TRACE(shape.name);
            SCOPED_TRACE(codec);
            const QByteArray reply =
                hostileSubset(OnvifQuery::kMaxReplyBytes, shape.item, QLatin1String(shape.close), codec);
            ASSERT_GT(reply.size(), OnvifQuery::kMaxReplyBytes - 64);
            QString refusal;
            const QString text = decodedReplyText(reply, &refusal);
            ASSERT_TRUE(refusal.isEmpty());
            // The verdict that no reader sees it: the linear pass refuses it.
            ASSERT_EQ(replyMarkupRefusal(text, OnvifQuery::kMaxAttributes).toStdString(), "document type declaration");
            OnvifQuery q;
            EXPECT_FALSE(q.setData(reply, QString()));
            EXPECT_EQ(q.refusal().toStdString(), "document type declaration");
            EXPECT_TRUE(q.document.isNull());
        }
    }
}
