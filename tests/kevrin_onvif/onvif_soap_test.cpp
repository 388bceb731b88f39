/*
 * Checks the SOAP text of the client: request templates read from Qt resources, the username token
 * with its security header, the envelope builder and the discovery probe. Templates are first
 * compared as raw bytes, then filled and parsed by a namespace-aware QDomDocument, so layout and
 * well-formedness are both held. Values that change from call to call, such as identifiers, times
 * and digests, are cut out of the produced text and put into the expected text before the two are
 * compared. The cases share only the constant body line and the small helpers, so they can run in
 * any order.
 */
#include "OnvifSoap.h"

#include <QDateTime>
#include <QDomDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Line ends go between the lines only: {"a", "b"} gives "a\r\nb". A caller that expects a final
// line end has to add it.
QByteArray crlf(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// A misspelt name raises no error here, because a missing resource reads as empty bytes; it shows
// up in the caller's comparison.
QByteArray resource(const char* name)
{
    return readTemplateFile(QStringLiteral(":/onvifsend/%1.xml").arg(QLatin1String(name)));
}

// Holds its own two-space indent but no line end. The expected templates and the envelope test
// both use it, so a changed space here shifts both. SearchDevice3 has a plain body tag and does
// not use it.
const QString kBody = QStringLiteral(
    "  <s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");

// Independent SHA-1 and Base64: the command-line tools, not Qt.
QByteArray opensslDigest(const QByteArray& input)
{
    QProcess p;
    // QProcess does not interpret a pipe itself, so a shell runs the two tools. The digest stays
    // binary between them; Base64 of its hexadecimal form would be a different text.
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("openssl dgst -sha1 -binary | base64")});
    // The empty result cannot equal a 28-character digest, so a shell that does not start fails
    // the comparison instead of passing unnoticed.
    if (!p.waitForStarted(5000))
        return QByteArray();
    p.write(input);
    // openssl hashes until its input ends. Without this close it would keep waiting, and the wait
    // below would run out.
    p.closeWriteChannel();
    p.waitForFinished(5000);
    // base64 ends its output with a newline, which the digest in the token does not have.
    return p.readAllStandardOutput().trimmed();
}

// Returns what lies between the first `open` and the first `close` found from there on, or a null
// string when either is missing. In "x>ab</c>" with ">" and "</c>", a is 1 and b is 4, so two
// characters from position 2 are taken: "ab".
QString between(const QString& text, const QString& open, const QString& close)
{
    const int a = text.indexOf(open);
    const int b = text.indexOf(close, a);
    return a < 0 || b < 0 ? QString() : text.mid(a + open.size(), b - a - open.size());
}

} // namespace

// Compares five templates unfilled, placeholders included. Between them they show a header line,
// no header, extra values, a discovery probe and a token inside a header of the template's own.
TEST(OnvifTemplates, RepresentativeTemplatesAreByteExact)
{
    struct Golden {
        const char* name;
        QStringList lines;
    };
    // Neighbouring literals without a comma between them form one line of the file. A comma put
    // between them would add a line and with it a CR LF.
    const QList<Golden> goldens = {
        {"GetProfiles",
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
          "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">",
          "%1",
          kBody,
          "    <GetProfiles xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/>",
          "  </s:Body>",
          "</s:Envelope>"}},
        {"GetCapabilities",
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
          "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">",
          kBody,
          "    <GetCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\">",
          "      <Category>All</Category>",
          "    </GetCapabilities>",
          "  </s:Body>",
          "</s:Envelope>"}},
        {"PtzGotoPreset",
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
          "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">",
          "%1",
          kBody,
          "    <GotoPreset xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\">",
          "      <ProfileToken>%2</ProfileToken>",
          "      <PresetToken>%3</PresetToken>",
          "    </GotoPreset>",
          "  </s:Body>",
          "</s:Envelope>"}},
        {"SearchDevice3",
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
          "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
          "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">",
          "  <s:Header>",
          "    <a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>",
          "    <a:MessageID>uuid:%1</a:MessageID>",
          "    <a:ReplyTo>",
          "      <a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>",
          "    </a:ReplyTo>",
          "    <a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>",
          "  </s:Header>",
          "  <s:Body>",
          "    <Probe xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">",
          "      <d:Types xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
          "xmlns:dp0=\"http://www.onvif.org/ver10/device/wsdl\">dp0:Device</d:Types>",
          "    </Probe>",
          "  </s:Body>",
          "</s:Envelope>"}},
        {"PullMessages",
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
          "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
          "xmlns:a=\"http://www.w3.org/2005/08/addressing\">",
          "  <s:Header>",
          "    <wsse:Security s:mustUnderstand=\"1\" "
          "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
          "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">",
          "      <wsse:UsernameToken "
          "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
          "%1</wsse:UsernameToken>",
          "    </wsse:Security>",
          "    <a:Action s:mustUnderstand=\"1\">"
          "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest</a:Action>",
          "    <a:MessageID>urn:uuid:%2</a:MessageID>",
          "    <a:ReplyTo>",
          "      <a:Address>http://www.w3.org/2005/08/addressing/anonymous</a:Address>",
          "    </a:ReplyTo>",
          "    <a:To s:mustUnderstand=\"1\">%3</a:To>",
          "  </s:Header>",
          kBody,
          "    <PullMessages xmlns=\"http://www.onvif.org/ver10/events/wsdl\">",
          "      <Timeout>%4</Timeout>",
          "      <MessageLimit>1024</MessageLimit>",
          "    </PullMessages>",
          "  </s:Body>",
          "</s:Envelope>"}},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        // The joined lines lack the last line end, while the stored files have one.
        EXPECT_EQ(resource(g.name), crlf(g.lines) + "\r\n");
    }
}

// Applies the common rules to the whole list, first to the raw bytes and then to the filled text.
// Failures inside the loop carry the template's name through the trace.
TEST(OnvifTemplates, AllTemplatesShareTheirFormAndFillToWellFormedXml)
{
    const QStringList names = {
        "CreatePullPointSubscription", "GetCapabilities", "GetImagingSettings", "GetOptions",
        "GetProfiles", "GetServices", "GetSnapshotUri", "GetStreamUri", "GetVideoSources",
        "PtzAbsoluteMove", "PtzContinuousMove", "PtzContinuousMoveZoom", "PtzGetPresets",
        "PtzGotoHomePosition", "PtzGotoPreset", "PtzRelativeMove", "PtzRelativeMoveZoom",
        "PtzRemovePreset", "PtzSetHomePosition", "PtzSetPreset", "PtzSetPreset2", "PtzStop",
        "PullMessages", "SearchDevice1", "SearchDevice2", "SearchDevice3", "SearchDevice4"};
    // The list is kept by hand and is not read from the resources, so a new template needs its
    // name added above and this number raised.
    ASSERT_EQ(names.size(), 27);
    const QString header = buildSecurityHeader(buildUsernameToken("admin", "pw"));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = resource(name.toLatin1().constData());
        // The root element may be written with or without the s prefix. This is an assertion
        // because the next step cuts off two bytes on the strength of it.
        ASSERT_TRUE(bytes.endsWith("</s:Envelope>\r\n") || bytes.endsWith("</Envelope>\r\n"));
        // With the final CR LF gone, another newline at the end would mean a trailing blank line.
        const QByteArray body = bytes.left(bytes.size() - 2);
        EXPECT_FALSE(body.endsWith("\n"));
        // A bare LF makes the counts differ: "a\r\nb\nc" has two newlines but one CR LF.
        EXPECT_EQ(body.count('\n'), body.count("\r\n")) << "every line ends in CR LF";
        // Splitting at LF leaves the CR at the end of each piece, which does not matter as only
        // leading spaces are counted.
        for (const QByteArray& line : body.split('\n')) {
            int lead = 0;
            while (lead < line.size() && line.at(lead) == ' ')
                ++lead;
            EXPECT_EQ(lead % 2, 0) << line.constData();
        }
        const bool isProbe = name.startsWith("SearchDevice");
        const bool tokenOnly = name == "PullMessages";
        // What belongs in %1 depends on the template: a probe takes a message identifier,
        // PullMessages has its own header and takes just the token's content, and the others are
        // given a complete header.
        const QString first = isProbe ? createMessageUuid()
                                      : tokenOnly ? buildUsernameToken("admin", "pw") : header;
        // The list starts at %2, so "tok" lands there and "2" in %3. It is longer than many
        // templates need; GetProfiles, for one, has no placeholder beyond %1.
        const QByteArray filled =
            fillTemplate(bytes, first, {"tok", "2", "3", "4", "5"});
        // Works as a test for leftover placeholders because none of the inserted values contains a
        // percent sign.
        EXPECT_FALSE(filled.contains('%')) << filled.constData();
        QDomDocument doc;
        QString error;
        EXPECT_TRUE(doc.setContent(filled, true, &error)) << error.toStdString();
        // Compares the namespace and not the prefix, so both ways of writing the root pass. It
        // needs the namespace processing switched on by the `true` above.
        EXPECT_EQ(doc.documentElement().namespaceURI(), "http://www.w3.org/2003/05/soap-envelope");
        // A full header replaces a line of its own. Probes and PullMessages have %1 inside an
        // element instead, and GetCapabilities is sent without a header.
        EXPECT_EQ(bytes.contains("\r\n%1\r\n"), !isProbe && !tokenOnly && name != "GetCapabilities");
    }
}

TEST(OnvifTemplates, ReadingAMissingTemplateGivesNothing)
{
    EXPECT_TRUE(readTemplateFile(":/onvifsend/NoSuchOperation.xml").isEmpty());
}

TEST(OnvifTemplates, FillingEscapesValuesAndNeverSubstitutesTwice)
{
    const QByteArray tmpl = resource("PtzSetPreset2");
    // The first value is itself the text of a later placeholder. Replacing one placeholder after
    // another would turn the profile token from "%3" into the preset token; filling in one pass
    // keeps it.
    const QByteArray filled = fillTemplate(tmpl, "<H/>", {"%3", "a&b", "<x>\"q\"</x>"});
    const QString text = QString::fromUtf8(filled);
    // The header argument is markup and goes in unescaped, unlike the values in the list.
    EXPECT_TRUE(text.contains("\r\n<H/>\r\n"));
    EXPECT_TRUE(text.contains("<ProfileToken>%3</ProfileToken>"));
    EXPECT_TRUE(text.contains("<PresetToken>a&amp;b</PresetToken>"));
    EXPECT_TRUE(text.contains("<PresetName>&lt;x&gt;&quot;q&quot;&lt;/x&gt;</PresetName>"));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(filled, true));
    // Reading the value back through a parser shows that it was escaped exactly once.
    EXPECT_EQ(doc.elementsByTagName("PresetName").at(0).toElement().text(), "<x>\"q\"</x>");

    // The user name is a value too; the filled PullMessages stays well formed
    // and its token elements are in the security namespace.
    const QByteArray pull = fillTemplate(resource("PullMessages"), buildUsernameToken("a<b", "pw"),
                                         {createMessageUuid(), "http://10.0.0.2/pull?a=1&b=2", "PT5S"});
    ASSERT_TRUE(doc.setContent(pull, true));
    // Username carries no namespace declaration of its own; it takes the default one from the
    // UsernameToken element that the template puts around it.
    const QDomNodeList users = doc.elementsByTagNameNS(
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd", "Username");
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users.at(0).toElement().text(), "a<b");
    EXPECT_EQ(doc.elementsByTagNameNS("http://www.w3.org/2005/08/addressing", "To").at(0).toElement().text(), "http://10.0.0.2/pull?a=1&b=2");
}

TEST(OnvifSoap, MessageIdentifiersAreFreshBareUuids)
{
    const QString a = createMessageUuid();
    const QString b = createMessageUuid();
    EXPECT_NE(a, b);
    for (const QString& id : {a, b}) {
        // 32 hexadecimal digits and 4 hyphens make 36, which leaves no room for the braces QUuid
        // writes by default.
        EXPECT_EQ(id.size(), 36);
        EXPECT_TRUE(QRegularExpression("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z")
                        .match(id).hasMatch()) << id.toStdString();
    }
}

TEST(OnvifSoap, UsernameTokenDigestMatchesAnIndependentComputation)
{
    // The null password covers a login without one, where the digest runs over nonce and time
    // alone.
    for (const QString& password : {QString("s3cret!"), QString()}) {
        SCOPED_TRACE(password.toStdString());
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QString token = buildUsernameToken("admin", password);
        // The first condition is needed because every string contains the empty string.
        EXPECT_FALSE(!password.isEmpty() && token.contains(password));

        // The first ">" ends the Username tag, so the piece cut out spans several elements. Only
        // what follows its last ">" is the time.
        const QString created = between(token, QStringLiteral(">"), QStringLiteral("</Created>"))
                                    .section('>', -1);
        const QString nonce = between(token, QStringLiteral("#Base64Binary\">"), QStringLiteral("</Nonce>"));
        const QString digest = between(token, QStringLiteral("#PasswordDigest\">"), QStringLiteral("</Password>"));
        // The form 2024-01-02T03:05:05.123Z has 24 characters. A failed extraction gives an empty
        // string and stops the test here.
        ASSERT_EQ(created.size(), 24) << token.toStdString();
        EXPECT_TRUE(QRegularExpression("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\\z")
                        .match(created).hasMatch());
        const QDateTime when = QDateTime::fromString(created, Qt::ISODateWithMs);
        EXPECT_LE(qAbs(when.msecsTo(before)), 5000);
        EXPECT_EQ(nonce.size(), 32);
        EXPECT_EQ(QByteArray::fromBase64(nonce.toLatin1()), created.toLatin1());
        // SHA-1 gives 20 bytes, which Base64 writes as 28 characters including one padding sign.
        EXPECT_EQ(digest.size(), 28);
        // The nonce enters the hash as its decoded bytes, followed by the time and the password as
        // text. Hashing the Base64 form, or another order, gives a different digest.
        EXPECT_EQ(digest.toLatin1(),
                  opensslDigest(QByteArray::fromBase64(nonce.toLatin1()) + created.toLatin1() + password.toUtf8()));

        // The leading break with eight spaces and the closing break with six make the token fit
        // between the UsernameToken tags, which stand at an indent of six.
        const QString expected =
            "\r\n        <Username>admin</Username>"
            "\r\n        <Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" + digest + "</Password>"
            "\r\n        <Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" + nonce + "</Nonce>"
            "\r\n        <Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" + created + "</Created>"
            "\r\n      ";
        EXPECT_EQ(token, expected);
    }
}

TEST(OnvifSoap, SecurityHeaderAndEnvelopeLayout)
{
    // The header ends without a line end, since the line it replaces in a template already has
    // one.
    EXPECT_EQ(buildSecurityHeader("TOKEN"),
              "  <s:Header>\r\n"
              "    <Security s:mustUnderstand=\"1\" "
              "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">\r\n"
              "      <UsernameToken>TOKEN</UsernameToken>\r\n"
              "    </Security>\r\n"
              "  </s:Header>");

    // With `true` the second argument is an operation name, which becomes an empty element in the
    // device namespace. The empty header still leaves its blank line.
    const QString empty = buildSoapEnvelope(QString(), "GetDeviceInformation", true);
    EXPECT_EQ(empty,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
              "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\">\r\n"
              "\r\n" + kBody + "\r\n"
              "    <GetDeviceInformation xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>\r\n"
              "  </s:Body>\r\n"
              "</s:Envelope>");

    // With `false` the second argument is ready markup; its trt prefix resolves through the
    // declaration on the envelope.
    const QString full = buildSoapEnvelope(buildSecurityHeader(buildUsernameToken("u", "p")),
                                           "    <trt:GetProfiles/>", false);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(full, true));
    EXPECT_EQ(doc.elementsByTagNameNS("http://www.onvif.org/ver10/media/wsdl", "GetProfiles").size(), 1);
    EXPECT_EQ(doc.elementsByTagNameNS(
                  "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd", "Nonce")
                  .size(), 1);
}

TEST(OnvifSoap, CodedProbeEqualsTheFirstProbeTemplate)
{
    const QString coded = QString::fromUtf8(buildProbeEnvelope());
    // The identifier is new on each call, so it is taken from the coded probe and put into the
    // template; otherwise the two could not be equal.
    const QString id = between(coded, "uuid:", "</wsa:MessageID>");
    ASSERT_EQ(id.size(), 36);
    // Thirteen breaks separate fourteen lines. The coded probe has no final CR LF, so the
    // comparison below adds the one the file has.
    EXPECT_EQ(coded.count("\r\n"), 13);
    const QByteArray fromTemplate = fillTemplate(resource("SearchDevice1"), id);
    EXPECT_EQ(coded.toUtf8() + "\r\n", fromTemplate);
}
