/*
 * Builds the XML texts sent to cameras, either from template files in the compiled-in resources or
 * line by line in code. A template is read by readTemplateFile() and completed by fillTemplate().
 * For a request built in code, the output of buildUsernameToken() goes into buildSecurityHeader(),
 * and that result is the header given to buildSoapEnvelope(). These builders insert finished
 * markup unchanged, so plain text has to be escaped before it reaches them.
 */
#include "OnvifSoap.h"
#include "OnvifNamespaces.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QUuid>

#include <mutex>

// The resources live in a static part; the linker keeps them only when referenced.
static void initOnvifResources()
{
    static std::once_flag once;
    // Registers the resource once per process, even when several threads read their first template
    // at the same time.
    std::call_once(once, [] { Q_INIT_RESOURCE(onvifsend); });
}

QByteArray readTemplateFile(const QString& path)
{
    initOnvifResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray content = file.readAll();
    file.close();
    // With the line end appended, a file that could be opened does not yield an empty result, so
    // empty means that the template could not be opened.
    content.append("\r\n");
    return content;
}

// Makes text fit for element content and for attribute values in either kind of quote. Each
// character is looked at once, so the ampersands this adds are not escaped again; text that is
// already escaped would be.
QString xmlEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

// Replaces %1 by markup as it stands and %2 to %9 by the escaped values. With one value
// "Profile_1", %2 becomes Profile_1, while %3 has no value and stays in the text as written.
// Inserted text is not scanned again, so a value that contains %1 keeps it literally.
QByteArray fillTemplate(const QByteArray& templateBytes, const QString& markup,
                        const QStringList& values)
{
    const QString text = QString::fromUtf8(templateBytes);
    QString out;
    out.reserve(text.size() + markup.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            // Only one digit is read: %10 is the markup followed by a 0. A character that is no
            // digit gives -1 and falls through to the plain copy, as does %0.
            const int n = text.at(i + 1).digitValue();
            if (n == 1) {
                out += markup;
                ++i;
                continue;
            }
            // Placeholder 2 belongs to index 0 of values, hence the offset.
            if (n >= 2 && n - 2 < values.size()) {
                out += xmlEscaped(values.at(n - 2));
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out.toUtf8();
}

QString createMessageUuid()
{
    // The braces that Qt adds by default are left out, so the id can directly follow a "uuid:"
    // prefix.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Produces the inside of the UsernameToken element: the password travels as Base64 of SHA-1 over
// nonce, creation time and password, in that order. Created is in UTC, so a camera that checks its
// age needs a matching clock.
QString buildUsernameToken(const QString& userName, const QString& password)
{
    const QByteArray created =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1();
    // The nonce is the creation time itself; cameras check only that the digest matches it.
    const QByteArray nonce = created.toBase64();
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    // The hash takes the decoded nonce, not the Base64 text that is sent. The receiver decodes it
    // the same way, and hashing the encoded form would give another digest.
    sha1.addData(QByteArray::fromBase64(nonce));
    sha1.addData(created);
    sha1.addData(password.toUtf8());
    const QByteArray digest = sha1.result().toBase64();

    const QString lead = QStringLiteral("\r\n        ");
    QString token;
    // Only the user name needs escaping; Base64 text and the timestamp contain no character that
    // is special in XML.
    token += lead + QStringLiteral("<Username>%1</Username>").arg(xmlEscaped(userName));
    token += lead + QStringLiteral("<Password Type=\"%1\">").arg(QLatin1String(onvifns::kPasswordDigest))
             + QString::fromLatin1(digest) + QStringLiteral("</Password>");
    token += lead + QStringLiteral("<Nonce EncodingType=\"%1\">").arg(QLatin1String(onvifns::kBase64Binary))
             + QString::fromLatin1(nonce) + QStringLiteral("</Nonce>");
    token += lead + QStringLiteral("<Created xmlns=\"%1\">").arg(QLatin1String(onvifns::kUtility))
             + QString::fromLatin1(created) + QStringLiteral("</Created>");
    token += QStringLiteral("\r\n      ");
    return token;
}

// The s prefix used here is declared by the envelope, so this header is valid only inside
// buildSoapEnvelope() or another element that binds s to the SOAP namespace.
QString buildSecurityHeader(const QString& usernameToken)
{
    const QStringList lines = {
        QStringLiteral("  <s:Header>"),
        QStringLiteral("    <Security s:mustUnderstand=\"1\" xmlns=\"%1\">").arg(QLatin1String(onvifns::kSecext)),
        QStringLiteral("      <UsernameToken>") + usernameToken + QStringLiteral("</UsernameToken>"),
        QStringLiteral("    </Security>"),
        QStringLiteral("  </s:Header>"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// With emptyElement, body is a bare element name such as GetCapabilities and becomes a
// self-closing element in the device namespace. Otherwise body must be complete markup that
// declares its own namespaces, apart from the prefixes s, trt, xsi and xsd bound here. An empty
// header just leaves a blank line.
QString buildSoapEnvelope(const QString& header, const QString& body, bool emptyElement)
{
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<s:Envelope xmlns:s=\"%1\" xmlns:trt=\"%2\">")
            .arg(QLatin1String(onvifns::kSoapEnvelope), QLatin1String(onvifns::kMedia)),
        header,
        QStringLiteral("  <s:Body xmlns:xsi=\"%1\" xmlns:xsd=\"%2\">")
            .arg(QLatin1String(onvifns::kXsi), QLatin1String(onvifns::kXsd)),
        emptyElement ? QStringLiteral("    <") + body + QStringLiteral(" xmlns=\"")
                           + QLatin1String(onvifns::kDevice) + QStringLiteral("\"/>")
                     : body,
        QStringLiteral("  </s:Body>"),
        QStringLiteral("</s:Envelope>"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// Builds a discovery probe for network video transmitters with empty scopes, so it does not narrow
// the search by scope. Each call creates a new message id.
QByteArray buildProbeEnvelope()
{
    // Put on each addressing element separately, since the envelope itself does not declare the
    // wsa prefix.
    const QString wsa = QStringLiteral(" xmlns:wsa=\"%1\"").arg(QLatin1String(onvifns::kAddressing2004));
    const QString disc = QLatin1String(onvifns::kDiscovery);
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<Envelope xmlns:dn=\"%1\" xmlns=\"%2\">")
            .arg(QLatin1String(onvifns::kNetwork), QLatin1String(onvifns::kSoapEnvelope)),
        QStringLiteral("  <Header>"),
        QStringLiteral("    <wsa:MessageID") + wsa + QStringLiteral(">uuid:") + createMessageUuid()
            + QStringLiteral("</wsa:MessageID>"),
        QStringLiteral("    <wsa:To") + wsa + QStringLiteral(">") + QLatin1String(onvifns::kDiscoveryTo)
            + QStringLiteral("</wsa:To>"),
        QStringLiteral("    <wsa:Action") + wsa + QStringLiteral(">") + disc + QStringLiteral("/Probe</wsa:Action>"),
        QStringLiteral("  </Header>"),
        QStringLiteral("  <Body>"),
        QStringLiteral("    <Probe xmlns:xsi=\"%1\" xmlns:xsd=\"%2\" xmlns=\"%3\">")
            .arg(QLatin1String(onvifns::kXsi), QLatin1String(onvifns::kXsd), disc),
        QStringLiteral("      <Types>dn:NetworkVideoTransmitter</Types>"),
        QStringLiteral("      <Scopes />"),
        QStringLiteral("    </Probe>"),
        QStringLiteral("  </Body>"),
        QStringLiteral("</Envelope>"),
    };
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}
