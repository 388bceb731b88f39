/*
 * Checks a camera's reply and turns it into records. setData comes first and must succeed: it
 * decodes the bytes, refuses what is too large or malformed, builds the XML tree and learns which
 * prefixes the reply uses for the ONVIF namespaces. The parse methods then look up elements in
 * that tree by prefix and name, while the getValue searches cut their values out of the same
 * decoded text and decode the references themselves. Addresses are held to a length limit before
 * the parse methods hand them out.
 */
#include "OnvifQuery.h"
#include "OnvifAddress.h"
#include "OnvifNamespaces.h"
#include "OnvifReplyText.h"

#include "Logger.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QUrl>
#include <QXmlStreamReader>

LOGGING_CATEGORY("kevrin")

namespace {

// The answer of the getValue searches when nothing is found. The readers of the tree give an empty
// text instead.
const QString kNotFound = QStringLiteral("-1");

// Finds descendants at any depth, in document order, and not just direct children. Callers that
// take the first hit rely on that order.
QDomNodeList elementsBelow(const QDomElement& parent, const QString& tagName)
{
    return parent.elementsByTagName(tagName);
}

// Builds `document` from `text` in one streaming pass and refuses, before
// the tree is whole, malformed XML, any document type declaration (where
// entity expansion lives) and nesting beyond the bound. Empty when the tree
// was built, else why not. A CDATA section is kept whatever it holds, with
// the blanks beside it, as the byte searches read it; other text of blanks
// alone (indentation) is dropped.
QString buildTree(const QString& text, QDomDocument& document)
{
    QXmlStreamReader reader(text);
    // Prefixes are matched by name later on; an undeclared one is no reason to refuse.
    reader.setNamespaceProcessing(false);
    document = QDomDocument();
    QDomNode parent;   // null: the document, which its first node brings into being
    const auto append = [&document, &parent](const QDomNode& node) {
        return parent.isNull() ? document.appendChild(node) : parent.appendChild(node);
    };
    int depth = 0;
    QString blanks;   // blank text waiting for a CDATA section right after it
    bool afterCdata = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const bool cdata = token == QXmlStreamReader::Characters && reader.isCDATA();
        // Blank text was held back until the next token was known. In "<a> <![CDATA[x]]> </a>" the
        // first blank is added here and the last one through afterCdata, so the element reads as "
        // x ".
        if (cdata && !blanks.isNull())
            append(document.createTextNode(blanks));
        // Any token other than CDATA lets the held blanks go, which is how indentation disappears.
        // parsePresets and parseVideoSources count child nodes and depend on this.
        blanks = QString();
        switch (token) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("document type declaration");
        case QXmlStreamReader::StartElement: {
            // Counted before the element is made. An element at depth kMaxDepth is already
            // refused, so the deepest one accepted lies one level higher.
            if (++depth >= OnvifQuery::kMaxDepth)
                return QStringLiteral("nested deeper than %1 elements").arg(OnvifQuery::kMaxDepth);
            QDomElement e = document.createElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& a : reader.attributes())
                e.setAttribute(a.qualifiedName().toString(), a.value().toString());
            parent = append(e);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // The parent of the root element is the document itself, so after the root closes
            // `parent` is a document node and no longer null.
            parent = parent.parentNode();
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root element can only be blanks between its neighbours, and a
            // document node can't hold text.
            if (parent.isNull() || parent.isDocument())
                break;
            if (cdata)
                append(document.createCDATASection(reader.text().toString()));
            else if (!reader.isWhitespace() || afterCdata)
                append(document.createTextNode(reader.text().toString()));
            else
                blanks = reader.text().toString();
            break;
        case QXmlStreamReader::Comment:
            append(document.createComment(reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            append(document.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                        reader.processingInstructionData().toString()));
            break;
        default:
            break;
        }
        afterCdata = cdata;
    }
    // An error also ends the loop, so it is asked for only here. The tree is then half built, and
    // setData throws it away.
    if (reader.hasError())
        return QStringLiteral("not well-formed XML (line %1, column %2)")
            .arg(reader.lineNumber())
            .arg(reader.columnNumber());
    return QString();
}

// True for a character XML lets a reference name; the reply's check refuses
// any other, so neither reader decodes one.
bool isXmlChar(uint code)
{
    // The gaps leave out most control characters, the surrogate halves D800 to DFFF, and FFFE and
    // FFFF.
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
           || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

int digitValue(QChar c, bool hex)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    // Setting bit 0x20 makes an ASCII letter lower case: 'C' becomes 'c', which gives 12.
    if (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
        return (u | 0x20) - 'a' + 10;
    return -1;
}

// The text of the reference whose '&' is at `from` ("&lt;", "&#60;",
// "&#x3C;"), with `end` just after its ';'; empty for none. A numeric
// reference may be padded with any number of zeros, as the tree's reader takes
// it: each digit is read once and the value stops growing past U+10FFFF, so a
// long run of zeros costs its length and no more.
QString referenceAt(const QString& raw, int from, int* end)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("lt"), QStringLiteral("<")},    {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
    };
    constexpr int kLongestName = 4;   // "quot", "apos"
    int i = from + 1;
    // A named reference. The loop reads at most four letters, so a stray '&' in a long text costs
    // a few steps and not a search for the next ';'.
    if (i < raw.size() && raw.at(i) != QLatin1Char('#')) {
        while (i < raw.size() && i - from <= kLongestName && raw.at(i).isLetter())
            ++i;
        if (i >= raw.size() || raw.at(i) != QLatin1Char(';'))
            return QString();
        *end = i + 1;
        // A name not in the table gives an empty text. `end` has been moved by then, but
        // contentText uses it only when something was decoded.
        return named.value(raw.mid(from + 1, i - from - 1));
    }
    ++i;
    // XML allows only the small x here.
    const bool hex = i < raw.size() && raw.at(i) == QLatin1Char('x');
    if (hex)
        ++i;
    const int digits = i;
    uint code = 0;
    // "&#x3C;" goes from 3 to 3 * 16 + 12 = 60, which is '<'. Once at 0x110000 the value stays
    // there, so it can't overflow or wrap back into the valid range, and isXmlChar refuses it.
    for (int d; i < raw.size() && (d = digitValue(raw.at(i), hex)) >= 0; ++i)
        code = qMin(code * (hex ? 16 : 10) + uint(d), 0x110000u);
    if (i == digits || i >= raw.size() || raw.at(i) != QLatin1Char(';') || !isXmlChar(code))
        return QString();
    *end = i + 1;
    // Built by hand: fromUcs4 takes a leading U+FEFF for a byte order mark and drops it.
    if (QChar::requiresSurrogates(code)) {
        // Code points beyond U+FFFF need two QChars: U+1F600 becomes D83D and DE00.
        const QChar pair[2] = {QChar(QChar::highSurrogate(code)), QChar(QChar::lowSurrogate(code))};
        return QString(pair, 2);
    }
    return QString(QChar(ushort(code)));
}

// The text a raw slice of element content stands for: its references
// decoded and its CDATA sections unwrapped, once, in one pass; anything else
// stays as it is.
QString contentText(const QString& raw)
{
    const QString cdataOpen = QStringLiteral("<![CDATA[");
    QString out;
    // Decoding never makes the text longer, so this one allocation is enough.
    out.reserve(raw.size());
    bool cdataCloses = true;   // no "]]>" after one unclosed section means none after later ones
    int i = 0;
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('<') && cdataCloses && raw.midRef(i, cdataOpen.size()) == cdataOpen) {
            const int close = raw.indexOf(QLatin1String("]]>"), i + cdataOpen.size());
            if (close >= 0) {
                // Line ends inside a section read as the tree's reader reads them: "\r\n" and "\r" as "\n".
                QString section = raw.mid(i + cdataOpen.size(), close - i - cdataOpen.size());
                // The pairs go first. Replacing single "\r" characters before them would make two
                // line ends out of each "\r\n".
                section.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                out += section.replace(QLatin1Char('\r'), QLatin1Char('\n'));
                i = close + 3;
                continue;
            }
            // The '<' of an unclosed section is then copied like any other character, and later
            // ones skip the search for an end, which keeps the pass linear.
            cdataCloses = false;
        } else if (c == QLatin1Char('&')) {
            int end = i;
            // What was decoded isn't looked at again: "&amp;lt;" becomes "&lt;" and not "<".
            const QString decoded = referenceAt(raw, i, &end);
            if (!decoded.isEmpty()) {
                out += decoded;
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// An empty or unreadable text gives 0. The decimal sign is a point whatever the locale.
double toNumber(const QString& text)
{
    return text.toDouble();
}

// The host of one XAddrs entry, compared exactly with the sender's address
// (a substring test would take 192.168.1.10 for 192.168.1.1).
bool entryHostIs(const QString& entry, const QString& host)
{
    // An entry without a scheme gives QUrl no host, so the first IPv4 address in its text is
    // compared instead.
    const QString urlHost = QUrl(entry).host();
    return (urlHost.isEmpty() ? findIPv4Address(entry) : urlHost) == host;
}

} // namespace

OnvifQuery::OnvifQuery(QObject* parent)
    : QObject(parent)
{
}

// Elements are matched by their literal qualified name, such as "tt:Name". An empty prefix gives
// ":Name", which matches no ordinary element, so a namespace the reply doesn't declare simply
// reads as absent.
QString OnvifQuery::tag(const QString& prefix, const QString& name)
{
    return prefix + QLatin1Char(':') + name;
}

// A text that is too long is refused whole and becomes empty, since a shortened address would
// point elsewhere. The log gets its length and not its content.
QString OnvifQuery::bounded(const QString& addr, const char* what)
{
    if (addr.size() <= kMaxAddressChars)
        return addr;
    LOG_WARNING("(onvqry) %s address of %d characters refused: beyond %d", what, int(addr.size()),
                kMaxAddressChars);
    return QString();
}

QDomNodeList OnvifQuery::elements(const QString& prefix, const QString& name) const
{
    return document.elementsByTagName(tag(prefix, name));
}

// A file name, when given, takes the place of `replyData`. On false, refusal tells why the content
// was refused; it is empty when the file couldn't be opened or held nothing. Callers must check
// the result before they use the parse methods.
bool OnvifQuery::setData(const QByteArray& replyData, const QString& fileName)
{
    // Cleared before anything can fail, so that the getValue searches answer "not found" after a
    // failed call and not with values of the reply before.
    refused.clear();
    accepted = false;
    text.clear();
    if (!fileName.isEmpty()) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // One byte more than the limit is enough for the size test below to refuse a larger file
        // without loading it whole.
        data = file.read(kMaxReplyBytes + 1);
        file.close();
        if (data.isEmpty())
            return false;
    } else {
        data = replyData;
    }
    if (data.size() > kMaxReplyBytes) {
        refused = QStringLiteral("answer too large (over %1 bytes)").arg(kMaxReplyBytes);
        return false;
    }
    text = decodedReplyText(data, &refused);
    // The steps run from cheap to costly, and each runs only if those before it found nothing:
    // size, decoding, markup, then the tree.
    if (refused.isEmpty())
        refused = replyMarkupRefusal(text, kMaxAttributes);
    if (!refused.isEmpty()) {
        text.clear();
        return false;
    }
    // The reply is parsed as it came: a percent escape belongs to its value
    // (a scope item is decoded once split, a URL stays as the camera gave it).
    // The tree is built by the stream reader: the default one keeps only the
    // low 16 bits of a reference beyond U+FFFF, which the byte searches decode whole.
    refused = buildTree(text, document);
    // Drops the half-built tree together with the text, so neither way of reading sees a part of a
    // refused reply.
    if (!refused.isEmpty()) {
        document = QDomDocument();
        text.clear();
        return false;
    }
    // Needs the finished tree. `accepted` is set last and opens the text searches.
    learnPrefixes();
    accepted = true;
    return true;
}

QString OnvifQuery::refusal() const
{
    return refused;
}

// Looks at the declarations of the root element only. "xmlns:" has six characters, so "xmlns:tt"
// gives "tt"; a default namespace isn't reported.
QString OnvifQuery::prefixFor(const char* ns) const
{
    const QString wanted = QLatin1String(ns);
    const QDomNamedNodeMap attrs = document.documentElement().attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr attr = attrs.item(i).toAttr();
        if (attr.value() == wanted && attr.name().startsWith(QLatin1String("xmlns:")))
            return attr.name().mid(6);
    }
    return QString();
}

// Sets each prefix anew, so an object used for a second reply doesn't keep those of the first.
// Only the root element is read; a prefix declared further down isn't learned.
void OnvifQuery::learnPrefixes()
{
    QMap<QString, QString> declared;
    const QDomNamedNodeMap attrs = document.documentElement().attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr attr = attrs.item(i).toAttr();
        const QStringList parts = attr.name().split(QLatin1Char(':'));
        const bool prefixed = parts.size() == 2 && !parts.at(0).isEmpty() && !parts.at(1).isEmpty();
        // "xmlns:tt" is stored under "tt" with the namespace as its value. An attribute without a
        // colon is stored under its own name.
        declared.insert(prefixed ? parts.at(1) : attr.name(), attr.value());
    }
    const auto prefixOf = [&declared](const char* ns) {
        const QString wanted = QLatin1String(ns);
        // The map is sorted by key, so when two prefixes stand for one namespace the
        // alphabetically first is taken.
        for (auto it = declared.cbegin(); it != declared.cend(); ++it)
            if (it.value() == wanted)
                return it.key();
        return QString();
    };
    discoveryPrefix = prefixOf(onvifns::kDiscovery);
    schemaPrefix = prefixOf(onvifns::kSchema);
    addressingPrefix = prefixOf(onvifns::kAddressing2005);
    devicePrefix = prefixOf(onvifns::kDevice);
    mediaPrefix = prefixOf(onvifns::kMedia);
    eventsPrefix = prefixOf(onvifns::kEvents);
    ptzPrefix = prefixOf(onvifns::kPtz);
}

// Takes the first match in the whole document. An absent element and an empty one both give an
// empty text.
QString OnvifQuery::getElementText(const QString& name, const QString& prefix)
{
    const QDomNodeList list = elements(prefix, name);
    return list.isEmpty() ? QString() : list.at(0).toElement().text();
}

// The same within one element, always with the schema prefix, and at any depth below it.
QString OnvifQuery::getChildText(QDomElement parent, const QString& name)
{
    const QDomNodeList list = elementsBelow(parent, tag(schemaPrefix, name));
    return list.isEmpty() ? QString() : list.at(0).toElement().text();
}

// The range 0 to 255 is for a reply without the element. If the element is there, a missing Min or
// Max reads as 0.
void OnvifQuery::getRange(const QString& name, double* min, double* max)
{
    *min = 0;
    *max = 255;
    const QDomNodeList list = elements(schemaPrefix, name);
    if (list.isEmpty())
        return;
    const QDomElement range = list.at(0).toElement();
    *min = toNumber(getChildText(range, QStringLiteral("Min")));
    *max = toNumber(getChildText(range, QStringLiteral("Max")));
}

// The byte searches read the reply's decoded text, so a value in a reply of
// any encoding reads as the tree reads it.
QString OnvifQuery::getValueBetween(const QString& name)
{
    if (!accepted)
        return kNotFound;
    const int first = text.indexOf(name);
    const int closing = text.indexOf(QLatin1Char('/') + name);
    if (first < 0 || closing < 0)
        return kNotFound;
    // In "<tt:Uri>rtsp</tt:Uri>" with "tt:Uri", the name is at 1 and the closing one at 13. The
    // value starts at 1 + 6 + 1 = 8, past the '>', and ends at 12, before the '<'.
    const int start = first + name.size() + 1;
    const int end = closing - 1;
    // An empty element has start equal to end and counts as not found.
    if (start >= end)
        return kNotFound;
    // Decoding comes after the cut, so that an escaped "</" inside the value can't be mistaken for
    // a tag.
    return contentText(text.mid(start, end - start));
}

// Needs no prefix: it takes what lies between the first and the last occurrence of the name and
// cuts it at the first closing tag.
QString OnvifQuery::getValueByName(const QString& name)
{
    if (!accepted)
        return kNotFound;
    const int first = text.indexOf(name);
    const int last = text.lastIndexOf(name);
    if (first < 0)
        return kNotFound;
    // In "<tt:Uri>rtsp</tt:Uri>" with "Uri", start is 8 and last is 17. The slice "rtsp</tt:" is
    // then cut to "rtsp". A name that occurs once has start beyond last and is not found.
    const int start = first + name.size() + 1;
    if (start >= last)
        return kNotFound;
    QString value = text.mid(start, last - start);
    const int cut = value.indexOf(QLatin1String("</"));
    if (cut >= 0)
        value.truncate(cut);
    return contentText(value);
}

// The strictest of the three searches: the opening tag must be exactly the name in brackets, so
// one with attributes doesn't match.
QString OnvifQuery::getValueByTag(const QString& name)
{
    if (!accepted)
        return kNotFound;
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QLatin1String("</") + name + QLatin1Char('>');
    const int first = text.indexOf(open);
    const int end = text.indexOf(close);
    if (first < 0 || end < 0)
        return kNotFound;
    const int start = first + open.size();
    if (start >= end)
        return kNotFound;
    return contentText(text.mid(start, end - start));
}

void OnvifQuery::fixOnvifAddr(QString& addr)
{
    if (addr.isEmpty() || addr.contains(QLatin1String("/onvif/")))
        return;
    QStringList parts = addr.split(QLatin1Char('/'));
    // An address with fewer than three parts gets the step at its end, as insert needs an index
    // within the list.
    parts.insert(qMin(3, parts.size()), QStringLiteral("onvif"));
    addr = parts.join(QLatin1Char('/'));
}

// Fills `info` from a discovery answer: first the address that fits the sender, then the scopes.
// Fields the answer doesn't give are left as they were.
void OnvifQuery::parseProbeMatch(OnvifDeviceInfo& info, const QString& senderIp)
{
    const QDomNodeList xaddrs = elements(discoveryPrefix, QStringLiteral("XAddrs"));
    if (xaddrs.size() == 1) {
        // Some cameras separate their addresses by an encoded blank.
        const QString text = xaddrs.at(0).toElement().text().replace(QLatin1String("%20"), QLatin1String(" "));
        const QStringList entries = text.split(QLatin1Char(' '));
        // With a single entry this is already that entry.
        QString candidate = text;
        if (senderIp.isEmpty()) {
            candidate = entries.first();
        } else {
            for (const QString& entry : entries) {
                // Entries with an IPv6 host are passed over. Of the others, the first whose host
                // equals the sender is taken.
                if (!entry.contains(QLatin1String("http://[")) && entryHostIs(entry, senderIp)) {
                    candidate = entry;
                    break;
                }
            }
        }
        candidate = bounded(candidate, "discovery");
        const QString ip = findIPv4Address(candidate);
        // Without an IPv4 address the method ends here, before the scopes, so name, location and
        // hardware stay unset too. An address refused for its length ends the same way.
        if (!isIPv4Address(ip))
            return;
        info.onvifAddr = candidate;
        info.ip = ip;
    }

    const QDomNodeList scopes = elements(discoveryPrefix, QStringLiteral("Scopes"));
    if (scopes.isEmpty())
        return;
    // Items are split first and their values decoded after, so an escaped
    // blank or slash stays inside its value.
    for (const QString& item : scopes.at(0).toElement().text().split(QLatin1Char(' '))) {
        // An item ending in "/name/Front%20Door" has "name" among its parts and "Front Door" as
        // its value. If a kind occurs more than once, the last one stays.
        const QStringList parts = item.split(QLatin1Char('/'));
        const QString value = QUrl::fromPercentEncoding(parts.last().toUtf8());
        if (parts.contains(QLatin1String("name")))
            info.name = value;
        else if (parts.contains(QLatin1String("location")))
            info.location = value;
        else if (parts.contains(QLatin1String("hardware")))
            info.hardware = value;
    }
}

void OnvifQuery::parseDeviceInformation(OnvifDeviceInfo& info)
{
    const auto single = [this](const char* name, QString& field) {
        const QDomNodeList list = elements(devicePrefix, QLatin1String(name));
        // A field that is absent or occurs more than once keeps what the caller had in it.
        if (list.size() == 1)
            field = list.at(0).toElement().text();
    };
    single("Manufacturer", info.manufacturer);
    single("Model", info.model);
    single("FirmwareVersion", info.firmwareVersion);
    single("SerialNumber", info.serialNumber);
    single("HardwareId", info.hardwareId);
}

// Here the address text itself tells the service, so the order of the tests counts: one that holds
// both "device" and "media" is taken as the device address. media2Addr is left as it is;
// parseServices can fill it.
OnvifServiceAddrs OnvifQuery::parseCapabilities()
{
    OnvifServiceAddrs addrs;
    const QDomNodeList list = elements(schemaPrefix, QStringLiteral("XAddr"));
    for (int i = 0; i < list.size(); ++i) {
        const QString received = bounded(list.at(i).toElement().text(), "service");
        // Only the test uses lower case. The stored address keeps the camera's spelling, as paths
        // can depend on it.
        const QString lower = received.toLower();
        QString addr = received;
        fixOnvifAddr(addr);
        if (lower.contains(QLatin1String("device")))
            addrs.deviceAddr = addr;
        else if (lower.contains(QLatin1String("media")))
            addrs.mediaAddr = addr;
        else if (lower.contains(QLatin1String("ptz")))
            addrs.ptzAddr = addr;
        else if (lower.contains(QLatin1String("image")) || lower.contains(QLatin1String("imaging")))
            addrs.imagingAddr = addr;
        else if (lower.contains(QLatin1String("event")))
            addrs.eventsAddr = addr;
        else if (lower.contains(QLatin1String("analy")))
            addrs.analyticsAddr = addr;
    }
    return addrs;
}

// Unlike parseCapabilities, this goes by the namespace of each service, so any path will do.
OnvifServiceAddrs OnvifQuery::parseServices()
{
    OnvifServiceAddrs addrs;
    const QDomNodeList namespaces = elements(devicePrefix, QStringLiteral("Namespace"));
    const QDomNodeList xaddrs = elements(devicePrefix, QStringLiteral("XAddr"));
    // Names and addresses are paired by index. With unequal counts the pairs would shift, so no
    // address is returned at all.
    if (namespaces.isEmpty() || namespaces.size() != xaddrs.size())
        return addrs;
    // Maps each namespace to the member that receives its address. A further service needs one
    // more row here.
    const QList<QPair<const char*, QString OnvifServiceAddrs::*>> table = {
        {onvifns::kDevice, &OnvifServiceAddrs::deviceAddr},
        {onvifns::kMedia, &OnvifServiceAddrs::mediaAddr},
        {onvifns::kMedia2, &OnvifServiceAddrs::media2Addr},
        {onvifns::kPtz, &OnvifServiceAddrs::ptzAddr},
        {onvifns::kImaging, &OnvifServiceAddrs::imagingAddr},
        {onvifns::kEvents, &OnvifServiceAddrs::eventsAddr},
        {onvifns::kAnalytics, &OnvifServiceAddrs::analyticsAddr},
    };
    for (int i = 0; i < namespaces.size(); ++i) {
        const QString ns = namespaces.at(i).toElement().text();
        QString addr = bounded(xaddrs.at(i).toElement().text(), "service");
        fixOnvifAddr(addr);
        for (const auto& entry : table) {
            // An exact comparison, which keeps the two media versions apart. A namespace not in
            // the table is skipped.
            if (ns == QLatin1String(entry.first)) {
                addrs.*(entry.second) = addr;
                break;
            }
        }
    }
    return addrs;
}

QList<OnvifProfileInfo> OnvifQuery::parseProfiles()
{
    QList<OnvifProfileInfo> profiles;
    const QDomNodeList list = elements(mediaPrefix, QStringLiteral("Profiles"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement e = list.at(i).toElement();
        OnvifProfileInfo p;
        p.token = e.attribute(QStringLiteral("token"));
        p.fixed = e.attribute(QStringLiteral("fixed"));
        // The search also finds the names of nested configurations; the profile's own comes first
        // in the document.
        const QDomNodeList names = elementsBelow(e, tag(schemaPrefix, QStringLiteral("Name")));
        if (!names.isEmpty())
            p.name = names.at(0).toElement().text();
        const QDomNodeList mins = elementsBelow(e, tag(schemaPrefix, QStringLiteral("Min")));
        const QDomNodeList maxs = elementsBelow(e, tag(schemaPrefix, QStringLiteral("Max")));
        // Three pairs are taken in document order as pan, tilt and zoom. With any other number the
        // assignment would be a guess, so the record keeps its defaults.
        if (mins.size() == 3 && maxs.size() == 3) {
            p.xMin = toNumber(mins.at(0).toElement().text());
            p.xMax = toNumber(maxs.at(0).toElement().text());
            p.yMin = toNumber(mins.at(1).toElement().text());
            p.yMax = toNumber(maxs.at(1).toElement().text());
            p.zMin = toNumber(mins.at(2).toElement().text());
            p.zMax = toNumber(maxs.at(2).toElement().text());
        }
        profiles.append(p);
    }
    return profiles;
}

QList<OnvifPresetInfo> OnvifQuery::parsePresets()
{
    QList<OnvifPresetInfo> presets;
    const QDomNodeList list = elements(ptzPrefix, QStringLiteral("Preset"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement e = list.at(i).toElement();
        OnvifPresetInfo p;
        p.token = e.attribute(QStringLiteral("token"));
        const QDomNodeList names = elementsBelow(e, tag(schemaPrefix, QStringLiteral("Name")));
        if (!names.isEmpty())
            p.name = names.at(0).toElement().text();
        const QDomNodeList positions = elementsBelow(e, tag(schemaPrefix, QStringLiteral("PTZPosition")));
        if (!positions.isEmpty()) {
            // These are nodes of every kind, not just elements. Two are expected, pan and tilt
            // first and zoom second; a comment between them would make three, and the position
            // would stay at its default.
            const QDomNodeList children = positions.at(0).childNodes();
            if (children.size() == 2) {
                const QDomElement panTilt = children.at(0).toElement();
                p.x = toNumber(panTilt.attribute(QStringLiteral("x")));
                p.y = toNumber(panTilt.attribute(QStringLiteral("y")));
                // Zoom has a single axis, which the camera also calls x.
                p.z = toNumber(children.at(1).toElement().attribute(QStringLiteral("x")));
            }
        }
        presets.append(p);
    }
    return presets;
}

QList<OnvifVideoSource> OnvifQuery::parseVideoSources()
{
    QList<OnvifVideoSource> sources;
    const QDomNodeList list = elements(mediaPrefix, QStringLiteral("VideoSources"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement e = list.at(i).toElement();
        OnvifVideoSource s;
        s.token = e.attribute(QStringLiteral("token"));
        s.framerate = toNumber(getChildText(e, QStringLiteral("Framerate")));
        const QDomNodeList resolutions = elementsBelow(e, tag(schemaPrefix, QStringLiteral("Resolution")));
        if (!resolutions.isEmpty()) {
            const QDomNodeList children = resolutions.at(0).childNodes();
            // Read by position, the width first and the height second. toInt gives 0 for a text
            // that isn't a whole number.
            if (children.size() == 2) {
                s.width = children.at(0).toElement().text().toInt();
                s.height = children.at(1).toElement().text().toInt();
            }
        }
        // Without this test a source that has no Imaging block would get 0 for all four values in
        // place of the defaults of its record.
        if (!elementsBelow(e, tag(schemaPrefix, QStringLiteral("Imaging"))).isEmpty()) {
            s.brightness = toNumber(getChildText(e, QStringLiteral("Brightness")));
            s.colorSaturation = toNumber(getChildText(e, QStringLiteral("ColorSaturation")));
            s.contrast = toNumber(getChildText(e, QStringLiteral("Contrast")));
            s.sharpness = toNumber(getChildText(e, QStringLiteral("Sharpness")));
        }
        sources.append(s);
    }
    return sources;
}

// Fills the limits only, and parseImagingSettings the values only, so one record can go through
// both in either order, each after its own reply.
void OnvifQuery::parseImagingOptions(OnvifImageSetting& setting)
{
    getRange(QStringLiteral("Brightness"), &setting.brightnessMin, &setting.brightnessMax);
    getRange(QStringLiteral("ColorSaturation"), &setting.colorSaturationMin, &setting.colorSaturationMax);
    getRange(QStringLiteral("Contrast"), &setting.contrastMin, &setting.contrastMax);
    getRange(QStringLiteral("Sharpness"), &setting.sharpnessMin, &setting.sharpnessMax);
}

// A value the camera doesn't report becomes 0, which is not told apart from a real 0.
void OnvifQuery::parseImagingSettings(OnvifImageSetting& setting)
{
    setting.brightness = toNumber(getElementText(QStringLiteral("Brightness"), schemaPrefix));
    setting.colorSaturation = toNumber(getElementText(QStringLiteral("ColorSaturation"), schemaPrefix));
    setting.contrast = toNumber(getElementText(QStringLiteral("Contrast"), schemaPrefix));
    setting.sharpness = toNumber(getElementText(QStringLiteral("Sharpness"), schemaPrefix));
}

// Empty both when the reply has no Uri and when it is longer than the limit; only the second case
// is logged.
QString OnvifQuery::parseStreamUri()
{
    return bounded(getElementText(QStringLiteral("Uri"), schemaPrefix), "stream");
}

QString OnvifQuery::parseSnapshotUri()
{
    return bounded(getElementText(QStringLiteral("Uri"), schemaPrefix), "snapshot");
}

// Address belongs to the WS-Addressing namespace and not to the ONVIF schema, hence the other
// prefix.
QString OnvifQuery::parseSubscriptionAddress()
{
    return bounded(getElementText(QStringLiteral("Address"), addressingPrefix), "subscription");
}

// Gives one event per reply. Each return hands back what was read so far, so callers must expect
// empty fields.
OnvifEventInfo OnvifQuery::parsePullMessages()
{
    OnvifEventInfo event;
    const QDomNodeList times = elements(eventsPrefix, QStringLiteral("TerminationTime"));
    if (times.size() != 1)
        return event;
    event.terminationTime = times.at(0).toElement().text();
    const QDomNodeList sources = elements(schemaPrefix, QStringLiteral("Source"));
    const QDomNodeList datas = elements(schemaPrefix, QStringLiteral("Data"));
    // A reply with several messages has several Source elements. It then gives only the
    // termination time, as sources and data couldn't be paired with certainty.
    if (sources.size() != 1 || datas.size() != 1)
        return event;
    const QString simpleItem = tag(schemaPrefix, QStringLiteral("SimpleItem"));
    // Only the first SimpleItem of the source and of the data is read; further ones are ignored.
    const QDomNodeList sourceItems = elementsBelow(sources.at(0).toElement(), simpleItem);
    if (!sourceItems.isEmpty()) {
        const QDomElement item = sourceItems.at(0).toElement();
        event.sourceName = item.attribute(QStringLiteral("Name"));
        event.sourceValue = item.attribute(QStringLiteral("Value"));
    }
    const QDomNodeList dataItems = elementsBelow(datas.at(0).toElement(), simpleItem);
    if (!dataItems.isEmpty()) {
        const QDomElement item = dataItems.at(0).toElement();
        event.dataName = item.attribute(QStringLiteral("Name"));
        event.dataValue = item.attribute(QStringLiteral("Value"));
    }
    return event;
}
