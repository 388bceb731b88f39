/*
 * Feeds small hand-written SOAP replies to OnvifQuery and compares what comes out with fixed
 * values. The path is the same throughout: setData takes the bytes or a file and accepts or
 * refuses them, then the parse calls read the resulting tree and the getValue calls search the raw
 * bytes. The first tests pin down what is refused (size, document type, nesting, attribute count),
 * the middle ones take the parsers table by table, and the last ones hold the two ways of reading
 * against each other. Queries are created fresh for a reply, so nothing carries over from one
 * table row to the next.
 */
#include "OnvifQuery.h"

#include <QElapsedTimer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

// The prefixes the parsers are expected to find in a reply. SetDataRefusesBadReplies compares them
// with the prefix fields of the query, and the bodies below spell them out, so a prefix renamed
// here has to be renamed in those places too.
const char* kRootNs =
    "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
    "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
    "xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" "
    "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\"";

// Both values go in through one arg() call, which replaces the two markers in a single pass. Text
// inside the body such as "%20" or "%2F" is therefore not taken for a marker, and percent-encoded
// addresses and scopes arrive unchanged.
QByteArray reply(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\"?><s:Envelope %1><s:Body>%2</s:Body></s:Envelope>")
        .arg(QLatin1String(kRootNs), body)
        .toUtf8();
}

// Both parameters are complete elements, not bare values, so a row can leave one out by passing ""
// or send XAddrs twice.
QByteArray probeMatch(const QString& xaddrs, const QString& scopes)
{
    return reply("<d:ProbeMatches><d:ProbeMatch>" + xaddrs + scopes + "</d:ProbeMatch></d:ProbeMatches>");
}

} // namespace

// Refusal by content, by source and by size, then one good reply read from a file. The same query
// is used after several refusals, so the last part also shows that a refused reply does not block
// a later good one.
TEST(OnvifQuery, SetDataRefusesBadReplies)
{
    OnvifQuery q;
    EXPECT_FALSE(q.setData("not xml <", QString()));
    EXPECT_FALSE(q.setData(QByteArray(), QString()));
    // With no bytes given, the file name decides: a file that does not exist is refused, and so is
    // the existing but empty one below.
    EXPECT_FALSE(q.setData(QByteArray(), "/nonexistent/reply.xml"));
    QTemporaryFile empty;
    ASSERT_TRUE(empty.open());
    EXPECT_FALSE(q.setData(QByteArray(), empty.fileName()));

    // The text alone already has kMaxReplyBytes characters, so the envelope around it pushes the
    // reply over the limit.
    QByteArray big = reply("<tt:Uri>" + QString(OnvifQuery::kMaxReplyBytes, 'a') + "</tt:Uri>");
    EXPECT_FALSE(q.setData(big, QString()));

    QTemporaryFile good;
    ASSERT_TRUE(good.open());
    good.write(reply("<tt:Uri>rtsp://10.0.0.2/a%20b</tt:Uri>"));
    // Closing flushes the reply to disk before setData opens it by name. The file itself stays
    // until the QTemporaryFile is destroyed.
    good.close();
    // The bytes "ignored" are no XML, so success here shows that a named file takes precedence
    // over the data argument.
    ASSERT_TRUE(q.setData("ignored", good.fileName()));
    EXPECT_EQ(q.parseStreamUri(), "rtsp://10.0.0.2/a%20b");   // a URL stays as the camera gave it
    EXPECT_EQ(q.schemaPrefix, "tt");
    EXPECT_EQ(q.discoveryPrefix, "d");
    EXPECT_EQ(q.addressingPrefix, "wsa5");
    EXPECT_EQ(q.devicePrefix, "tds");
    EXPECT_EQ(q.mediaPrefix, "trt");
    EXPECT_EQ(q.eventsPrefix, "tev");
    EXPECT_EQ(q.ptzPrefix, "tptz");
}

// Nested entities that grow tenfold per level: lol1 stands for ten copies of lol, lol2 for a
// hundred, and lol9 for 10^9. The reply itself stays tiny, so the size limit cannot be what
// refuses it.
TEST(OnvifQuery, EntityExpansionStaysBounded)
{
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lollollollollollollollollollol\">\n";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        // The innermost entity has no number: for i = 1 the reference is "&lol;", for i = 2 it is
        // "&lol1;".
        for (int j = 0; j < 10; ++j)
            laughs += "&lol" + (i > 1 ? QByteArray::number(i - 1) : QByteArray()) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>&lol9;</s:Body></s:Envelope>";
    QElapsedTimer t;
    t.start();
    OnvifQuery q;
    EXPECT_FALSE(q.setData(laughs, QString()));
    // The time is part of the check. A reader that expanded the entities first and refused
    // afterwards would pass the line above but not this one.
    EXPECT_LT(t.elapsed(), 2000);
}

namespace {

// The text in UTF-8, or in UTF-16 with its byte order mark.
QByteArray encoded(const QString& text, const char* encoding)
{
    // The encoding name picks the byte order by its ending: "UTF-16LE" puts the low byte first,
    // and a name other than "UTF-8" without "LE" at its end gives the high byte first.
    const QByteArray e(encoding);
    if (e == "UTF-8")
        return text.toUtf8();
    const bool little = e.endsWith("LE");
    QByteArray out;
    // The mark is put in front as an ordinary character, so it comes out in the same order as the
    // text: FF FE for little endian, FE FF for big endian. A '<' becomes 3C 00 or 00 3C, which is
    // why a search for the ASCII bytes of "<!DOCTYPE" would miss it in these replies.
    for (const QChar c : QString(QChar(0xFEFF)) + text) {
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        out.append(little ? low : high).append(little ? high : low);
    }
    return out;
}

} // namespace

// A document type declaration is refused in any encoding: its internal
// entities would be expanded into the values read.
TEST(OnvifQuery, DocumentTypeDeclarationRefusedInEveryEncoding)
{
    const QString withDtd = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"%1\"?>\n<!DOCTYPE s:Envelope [<!ENTITY x \"expanded\">]>\n"
        "<s:Envelope %2><s:Body><tt:Uri>&x;</tt:Uri></s:Body></s:Envelope>");
    // The counterpart that has to be accepted: the same words stand inside a comment, where they
    // declare nothing. A check that merely looked for the text anywhere would refuse this reply.
    const QString plain = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"%1\"?>\n<!-- no <!DOCTYPE here -->\n"
        "<s:Envelope %2><s:Body><tt:Uri>plain</tt:Uri></s:Body></s:Envelope>");
    for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(encoding);
        // "UTF-16LE" and "UTF-16BE" are both declared as "UTF-16", because the byte order mark
        // already gives the order. "UTF-8" is shorter than six characters and stays whole.
        const QString declared = QString::fromLatin1(encoding).left(6);
        OnvifQuery refused;
        EXPECT_FALSE(refused.setData(encoded(withDtd.arg(declared, QLatin1String(kRootNs)), encoding), QString()));
        // Asked although the reply was refused, so that the entity's text cannot reach a caller
        // that ignored the result of setData.
        EXPECT_NE(refused.parseStreamUri(), "expanded");
        OnvifQuery accepted;
        EXPECT_TRUE(accepted.setData(encoded(plain.arg(declared, QLatin1String(kRootNs)), encoding), QString()));
        EXPECT_EQ(accepted.parseStreamUri(), "plain");
    }
}

TEST(OnvifQuery, DeepNestingRefusedBeforeParsing)
{
    // Opens `depth` Uri elements inside one another, with the address as the text of the
    // innermost.
    const auto nested = [](int depth) {
        return reply(QString("<tt:Uri>").repeated(depth) + "rtsp://10.0.0.2/x" + QString("</tt:Uri>").repeated(depth));
    };
    OnvifQuery usual;
    // Together with the envelope and the body this makes kMaxDepth - 1 levels. The smallest
    // refused reply below has kMaxDepth + 2.
    ASSERT_TRUE(usual.setData(nested(OnvifQuery::kMaxDepth - 3), QString())) << "envelope and body are two more";
    EXPECT_EQ(usual.parseStreamUri(), "rtsp://10.0.0.2/x");
    for (int depth : {OnvifQuery::kMaxDepth, 9000, 100000}) {
        OnvifQuery q;
        EXPECT_FALSE(q.setData(nested(depth), QString())) << depth;
        // A null document shows when the refusal happened: building the tree is itself what deep
        // nesting makes costly, so refusing afterwards would be too late.
        EXPECT_TRUE(q.document.isNull()) << "refused before a tree was built";
    }
}

namespace {

// An element carrying `count` attributes of distinct names.
QByteArray withAttributes(int count)
{
    // Names are "a" followed by the index in base 36: a0, az for 35, a10 for 36. The leading
    // letter is needed because an XML name cannot begin with a digit. Distinct names matter as
    // well, since a repeated attribute is malformed XML and would be refused for that reason
    // instead.
    QByteArray tag = "<tt:Uri";
    for (int i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i, 36) + "=''";
    return reply(QString::fromLatin1(tag + ">rtsp://10.0.0.2/x</tt:Uri>"));
}

} // namespace

// The stream reader checks an element's attributes for repeats in time that
// grows with the square of their number: an element with more than a camera
// sends is refused before any reader sees it.
TEST(OnvifQuery, ElementsWithTooManyAttributesRefusedBeforeParsing)
{
    OnvifQuery usual;
    // Exactly kMaxAttributes is still accepted, and kMaxAttributes + 1 below is not, so the two
    // together fix the edge.
    ASSERT_TRUE(usual.setData(withAttributes(OnvifQuery::kMaxAttributes), QString())) << usual.refusal().toStdString();
    EXPECT_EQ(usual.parseStreamUri(), "rtsp://10.0.0.2/x");
    // Quoted '=', '>' and markup that holds no attributes do not count.
    OnvifQuery quoted;
    QByteArray equals;
    // Twice the limit, so that counting '=' in any one of the places below would be enough to
    // refuse the reply.
    for (int i = 0; i < 2 * OnvifQuery::kMaxAttributes; ++i)
        equals += "=";
    // The element has two real attributes, a and b. The '>' inside b would end the tag early for a
    // scanner that ignores quotes, and the signs that follow it would then be read as something
    // else.
    ASSERT_TRUE(quoted.setData(reply("<!-- " + equals + " --><tt:Uri a=\"" + equals + "\" b='>" + equals
                                     + "'><![CDATA[" + equals + "]]>x</tt:Uri>"),
                               QString()))
        << quoted.refusal().toStdString();
    // The text is the CDATA content joined with the "x" behind it. The signs in the comment and in
    // the attributes are not part of it.
    EXPECT_EQ(quoted.parseStreamUri(), QString::fromLatin1(equals + "x"));
    for (int count : {OnvifQuery::kMaxAttributes + 1, 100000}) {
        SCOPED_TRACE(count);
        const QByteArray hostile = withAttributes(count);
        // Keeps the cause of the refusal unambiguous: with 100000 attributes of at most nine bytes
        // each the reply must still fit the size limit, or the next check would pass for the wrong
        // reason.
        ASSERT_LE(hostile.size(), OnvifQuery::kMaxReplyBytes);
        OnvifQuery q;
        EXPECT_FALSE(q.setData(hostile, QString()));
        // The limit is written out in this text, so it has to follow when kMaxAttributes changes.
        EXPECT_EQ(q.refusal(), QStringLiteral("an element with more than 256 attributes"));
        EXPECT_TRUE(q.document.isNull()) << "refused before a tree was built";
    }
}

TEST(OnvifQuery, ProbeMatchTable)
{
    // Holds a lower-case "name" and, later, a capital "Name" entry. The tables expect "IPC", so
    // the second neither counts nor overwrites the first. The location shows that the last path
    // part is the value: "location/country/china" gives "china".
    const QString scopes =
        "<d:Scopes>onvif://www.onvif.org/name/IPC onvif://www.onvif.org/location/country/china "
        "onvif://www.onvif.org/hardware/X1 onvif://www.onvif.org/Name/Other</d:Scopes>";
    // One reply with the sender address handed to parseProbeMatch, followed by the five fields
    // expected back.
    struct Case {
        const char* what;
        QByteArray data;
        const char* sender;
        const char* addr;
        const char* ip;
        const char* name;
        const char* location;
        const char* hardware;
    };
    const Case cases[] = {
        {"scopes by their path part", probeMatch("<d:XAddrs>http://192.168.1.64/onvif/device_service</d:XAddrs>", scopes),
         "192.168.1.64", "http://192.168.1.64/onvif/device_service", "192.168.1.64", "IPC", "china", "X1"},
        {"namespace only on an inner element",
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><d:ProbeMatches "
         "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><d:XAddrs>http://10.0.0.2/onvif</d:XAddrs>"
         "</d:ProbeMatches></s:Body></s:Envelope>",
         "10.0.0.2", "", "", "", "", ""},
        {"IPv6 entry skipped",
         probeMatch("<d:XAddrs>http://[fe80::1]/onvif/device_service http://10.1.1.7:8080/onvif/device_service</d:XAddrs>", ""),
         "10.1.1.7", "http://10.1.1.7:8080/onvif/device_service", "10.1.1.7", "", "", ""},
        {"sender matched exactly, not as a substring",
         probeMatch("<d:XAddrs>http://192.168.1.10/onvif/device_service http://192.168.1.1/onvif/device_service</d:XAddrs>", ""),
         "192.168.1.1", "http://192.168.1.1/onvif/device_service", "192.168.1.1", "", "", ""},
        {"no entry of the sender: the whole text",
         probeMatch("<d:XAddrs>http://10.9.9.9/onvif/a http://10.9.9.8/onvif/b</d:XAddrs>", scopes),
         "10.0.0.5", "http://10.9.9.9/onvif/a http://10.9.9.8/onvif/b", "10.9.9.9", "IPC", "china", "X1"},
        {"empty sender: first entry",
         probeMatch("<d:XAddrs>http://10.9.9.9/onvif/a http://10.9.9.8/onvif/b</d:XAddrs>", ""),
         "", "http://10.9.9.9/onvif/a", "10.9.9.9", "", "", ""},
        {"two XAddrs: no address, scopes still read",
         probeMatch("<d:XAddrs>http://10.0.0.2/onvif</d:XAddrs><d:XAddrs>http://10.0.0.3/onvif</d:XAddrs>", scopes),
         "10.0.0.2", "", "", "IPC", "china", "X1"},
        {"no IPv4 address: nothing at all",
         probeMatch("<d:XAddrs>http://camera.local/onvif</d:XAddrs>", scopes), "", "", "", "", "", ""},
        {"entries without a scheme",
         probeMatch("<d:XAddrs>10.0.0.19:80/onvif 10.0.0.1:80/onvif</d:XAddrs>", ""),
         "10.0.0.1", "10.0.0.1:80/onvif", "10.0.0.1", "", "", ""},
        {"scope values decoded whole after the split",
         probeMatch("<d:XAddrs>http://10.0.0.4/onvif</d:XAddrs>",
                    "<d:Scopes>onvif://www.onvif.org/name/IP%20Camera "
                    "onvif://www.onvif.org/location/Hall%202%2FGate%20B "
                    "onvif://www.onvif.org/hardware/%E6%91%84%E5%83%8F%E6%9C%BA%25</d:Scopes>"),
         "10.0.0.4", "http://10.0.0.4/onvif", "10.0.0.4", "IP Camera", "Hall 2/Gate B",
         "\u6444\u50cf\u673a%"},
        {"blank-encoded separators",
         probeMatch("<d:XAddrs>http://10.0.0.8/onvif%20http://10.0.0.9/onvif</d:XAddrs>", ""),
         "10.0.0.9", "http://10.0.0.9/onvif", "10.0.0.9", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnvifQuery q;
        // An assertion, since the empty fields some rows expect would also come from a reply that
        // was never accepted.
        ASSERT_TRUE(q.setData(c.data, QString()));
        OnvifDeviceInfo info;
        q.parseProbeMatch(info, c.sender);
        EXPECT_EQ(info.onvifAddr, c.addr);
        EXPECT_EQ(info.ip, c.ip);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.location, c.location);
        EXPECT_EQ(info.hardware, c.hardware);
    }
}

// The table compares only the model and the serial number. The first row is parsed once more at
// the end for the other three fields.
TEST(OnvifQuery, DeviceInformationTable)
{
    struct Case {
        const char* what;
        QString body;
        const char* model;
        const char* serial;
    };
    const Case cases[] = {
        {"all fields",
         "<tds:GetDeviceInformationResponse><tds:Manufacturer>Acme</tds:Manufacturer><tds:Model>C1</tds:Model>"
         "<tds:FirmwareVersion>V1.2</tds:FirmwareVersion><tds:SerialNumber>SN9</tds:SerialNumber>"
         "<tds:HardwareId>HW</tds:HardwareId></tds:GetDeviceInformationResponse>",
         "C1", "SN9"},
        {"a duplicated field is left alone",
         "<tds:Model>A</tds:Model><tds:Model>B</tds:Model><tds:SerialNumber>SN9</tds:SerialNumber>", "keep", "SN9"},
        {"wrong prefix finds nothing", "<tt:Model>A</tt:Model>", "keep", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnvifQuery q;
        ASSERT_TRUE(q.setData(reply(c.body), QString()));
        OnvifDeviceInfo info;
        // Filled in beforehand to tell a field the parser left alone from one it cleared. With two
        // Model elements neither A nor B is taken and "keep" survives, while the single serial
        // number beside them is still read.
        info.model = info.serialNumber = "keep";
        q.parseDeviceInformation(info);
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.serialNumber, c.serial);
    }
    OnvifQuery q;
    ASSERT_TRUE(q.setData(reply(cases[0].body), QString()));
    OnvifDeviceInfo info;
    q.parseDeviceInformation(info);
    EXPECT_EQ(info.manufacturer, "Acme");
    EXPECT_EQ(info.firmwareVersion, "V1.2");
    EXPECT_EQ(info.hardwareId, "HW");
}

// Two replies that carry the same kind of addresses: capabilities, grouped by element, and
// services, listed as pairs of namespace and address.
TEST(OnvifQuery, ServiceAddressTables)
{
    OnvifQuery caps;
    ASSERT_TRUE(caps.setData(reply(
        "<tds:Capabilities>"
        "<tt:Device><tt:XAddr>http://10.0.0.2/onvif/device_service</tt:XAddr></tt:Device>"
        "<tt:Media><tt:XAddr>http://10.0.0.2/Media</tt:XAddr></tt:Media>"
        "<tt:PTZ><tt:XAddr>http://10.0.0.2/onvif/ptz_service</tt:XAddr></tt:PTZ>"
        "<tt:Imaging><tt:XAddr>http://10.0.0.2/onvif/Imaging</tt:XAddr></tt:Imaging>"
        "<tt:Events><tt:XAddr>http://10.0.0.2:80/onvif/event_service</tt:XAddr></tt:Events>"
        "<tt:Analytics><tt:XAddr>http://10.0.0.2/onvif/analytics_service</tt:XAddr></tt:Analytics>"
        "<tt:Other><tt:XAddr>http://10.0.0.2/onvif/unknown</tt:XAddr></tt:Other>"
        "</tds:Capabilities>"), QString()));
    const OnvifServiceAddrs a = caps.parseCapabilities();
    EXPECT_EQ(a.deviceAddr, "http://10.0.0.2/onvif/device_service");
    EXPECT_EQ(a.mediaAddr, "http://10.0.0.2/onvif/Media");
    EXPECT_EQ(a.ptzAddr, "http://10.0.0.2/onvif/ptz_service");
    EXPECT_EQ(a.imagingAddr, "http://10.0.0.2/onvif/Imaging");
    EXPECT_EQ(a.eventsAddr, "http://10.0.0.2:80/onvif/event_service");
    EXPECT_EQ(a.analyticsAddr, "http://10.0.0.2/onvif/analytics_service");
    // Nothing in this reply fills the second media address, and the unknown entry "Other" must not
    // end up there or in another field.
    EXPECT_EQ(a.media2Addr, "");

    // A template for one service: %1 completes the namespace, %2 the path of the address. arg()
    // returns a new string, so the template can be reused.
    const QString svc = "<tds:Service><tds:Namespace>http://www.onvif.org/%1</tds:Namespace>"
                        "<tds:XAddr>http://10.0.0.2/%2</tds:XAddr></tds:Service>";
    OnvifQuery services;
    // The order is mixed on purpose of the check: ver20/media comes before ver10/media, so the two
    // must be told apart by version and not by position. The last one, ver10/deviceIO, begins like
    // ver10/device, and its address must not replace the device address.
    ASSERT_TRUE(services.setData(reply(
        svc.arg("ver10/device/wsdl", "onvif/device_service") + svc.arg("ver20/media/wsdl", "media2") +
        svc.arg("ver20/imaging/wsdl", "onvif/imaging") + svc.arg("ver20/ptz/wsdl", "onvif/ptz") +
        svc.arg("ver10/events/wsdl", "onvif/events") + svc.arg("ver10/media/wsdl", "onvif/media") +
        svc.arg("ver20/analytics/wsdl", "onvif/analytics") + svc.arg("ver10/deviceIO/wsdl", "onvif/io")),
        QString()));
    const OnvifServiceAddrs s = services.parseServices();
    EXPECT_EQ(s.deviceAddr, "http://10.0.0.2/onvif/device_service");
    EXPECT_EQ(s.media2Addr, "http://10.0.0.2/onvif/media2");
    EXPECT_EQ(s.imagingAddr, "http://10.0.0.2/onvif/imaging");
    EXPECT_EQ(s.ptzAddr, "http://10.0.0.2/onvif/ptz");
    EXPECT_EQ(s.eventsAddr, "http://10.0.0.2/onvif/events");
    EXPECT_EQ(s.mediaAddr, "http://10.0.0.2/onvif/media");
    EXPECT_EQ(s.analyticsAddr, "http://10.0.0.2/onvif/analytics");

    // One namespace against two addresses. The two lists can no longer be paired reliably, so no
    // address is given at all, not even for the pair that looks complete.
    OnvifQuery uneven;
    ASSERT_TRUE(uneven.setData(reply(svc.arg("ver10/device/wsdl", "x") + "<tds:XAddr>http://y</tds:XAddr>"), QString()));
    EXPECT_EQ(uneven.parseServices().deviceAddr, "");
}

TEST(OnvifQuery, FixOnvifAddrTable)
{
    const char* cases[][2] = {
        {"", ""},
        {"http://10.0.0.2/onvif/media", "http://10.0.0.2/onvif/media"},
        {"http://10.0.0.2/media", "http://10.0.0.2/onvif/media"},
        {"http://10.0.0.2", "http://10.0.0.2/onvif"},
        {"http://10.0.0.2:8000/a/b", "http://10.0.0.2:8000/onvif/a/b"},
    };
    OnvifQuery q;
    for (const auto& c : cases) {
        // A copy, because fixOnvifAddr changes its argument in place.
        QString addr = c[0];
        q.fixOnvifAddr(addr);
        EXPECT_EQ(addr, c[1]) << c[0];
    }
}

// Lists of repeated elements, each with one complete entry and one that lacks parts, to show which
// gaps give defaults.
TEST(OnvifQuery, ProfilesPresetsAndSourcesTables)
{
    OnvifQuery profiles;
    // The main profile holds three Min/Max pairs in the order pan, tilt, zoom. The sub profile
    // holds only one, 5 to 6.
    ASSERT_TRUE(profiles.setData(reply(
        "<trt:GetProfilesResponse>"
        "<trt:Profiles token=\"main\" fixed=\"true\"><tt:Name>mainStream</tt:Name><tt:PTZConfiguration>"
        "<tt:PanTiltLimits><tt:Range><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
        "<tt:YRange><tt:Min>-0.5</tt:Min><tt:Max>0.5</tt:Max></tt:YRange></tt:Range></tt:PanTiltLimits>"
        "<tt:ZoomLimits><tt:Range><tt:XRange><tt:Min>0</tt:Min><tt:Max>2</tt:Max></tt:XRange></tt:Range>"
        "</tt:ZoomLimits></tt:PTZConfiguration></trt:Profiles>"
        "<trt:Profiles token=\"sub\"><tt:Name>subStream</tt:Name><tt:Min>5</tt:Min><tt:Max>6</tt:Max></trt:Profiles>"
        "</trt:GetProfilesResponse>"), QString()));
    const QList<OnvifProfileInfo> p = profiles.parseProfiles();
    // An assertion and not an expectation: the lines below index both entries, which would be out
    // of range in a shorter list.
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[0].token, "main");
    EXPECT_EQ(p[0].fixed, "true");
    EXPECT_EQ(p[0].name, "mainStream");
    EXPECT_DOUBLE_EQ(p[0].xMin, -1);
    EXPECT_DOUBLE_EQ(p[0].xMax, 1);
    EXPECT_DOUBLE_EQ(p[0].yMin, -0.5);
    EXPECT_DOUBLE_EQ(p[0].yMax, 0.5);
    EXPECT_DOUBLE_EQ(p[0].zMax, 2);
    EXPECT_EQ(p[1].fixed, "");
    // The lone pair of 5 and 6 is not taken for pan, as there is no telling which axis it belongs
    // to.
    EXPECT_DOUBLE_EQ(p[1].xMin, 0) << "limits only from exactly three ranges";

    OnvifQuery presets;
    // The line break between PanTilt and Zoom is deliberate input: blanks between the two children
    // must not be counted as a child or shift the zoom value.
    ASSERT_TRUE(presets.setData(reply(
        "<tptz:GetPresetsResponse>"
        "<tptz:Preset token=\"7\"><tt:Name>door</tt:Name><tt:PTZPosition>"
        "<tt:PanTilt x=\"0.25\" y=\"-0.5\"/>\n  <tt:Zoom x=\"0.75\"/></tt:PTZPosition></tptz:Preset>"
        "<tptz:Preset><tt:PTZPosition><tt:PanTilt x=\"1\" y=\"1\"/></tt:PTZPosition></tptz:Preset>"
        "</tptz:GetPresetsResponse>"), QString()));
    const QList<OnvifPresetInfo> r = presets.parsePresets();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].token, "7");
    EXPECT_EQ(r[0].name, "door");
    EXPECT_DOUBLE_EQ(r[0].x, 0.25);
    EXPECT_DOUBLE_EQ(r[0].y, -0.5);
    EXPECT_DOUBLE_EQ(r[0].z, 0.75);
    EXPECT_EQ(r[1].token, "");
    // A preset without a name gets a made-up one. The second entry becomes "ptz1", which fits a
    // count from zero.
    EXPECT_EQ(r[1].name, "ptz1");
    EXPECT_DOUBLE_EQ(r[1].x, 0) << "a position needs both children";

    OnvifQuery sources;
    // The second source has no token, no resolution and no imaging part, and its frame rate is not
    // a number.
    ASSERT_TRUE(sources.setData(reply(
        "<trt:GetVideoSourcesResponse>"
        "<trt:VideoSources token=\"src0\"><tt:Framerate>25</tt:Framerate><tt:Resolution><tt:Width>1920</tt:Width>"
        "<tt:Height>1080</tt:Height></tt:Resolution><tt:Imaging><tt:Brightness>50</tt:Brightness>"
        "<tt:ColorSaturation>40</tt:ColorSaturation><tt:Contrast>30</tt:Contrast><tt:Sharpness>20</tt:Sharpness>"
        "</tt:Imaging></trt:VideoSources>"
        "<trt:VideoSources><tt:Framerate>x</tt:Framerate></trt:VideoSources>"
        "</trt:GetVideoSourcesResponse>"), QString()));
    const QList<OnvifVideoSource> v = sources.parseVideoSources();
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v[0].token, "src0");
    EXPECT_DOUBLE_EQ(v[0].framerate, 25);
    EXPECT_EQ(v[0].width, 1920);
    EXPECT_EQ(v[0].height, 1080);
    EXPECT_DOUBLE_EQ(v[0].brightness, 50);
    EXPECT_DOUBLE_EQ(v[0].colorSaturation, 40);
    EXPECT_DOUBLE_EQ(v[0].contrast, 30);
    EXPECT_DOUBLE_EQ(v[0].sharpness, 20);
    EXPECT_EQ(v[1].token, "") << "the default token does not survive a source without one";
    // "x" does not convert and gives 0, not an error; the source stays in the list.
    EXPECT_DOUBLE_EQ(v[1].framerate, 0);
}

// Options and settings treat a missing element differently: a missing range comes out as 0 to 255,
// a missing setting as 0.
TEST(OnvifQuery, ImagingTables)
{
    OnvifQuery options;
    // The prefix timg is not declared in kRootNs, yet the reply has to be accepted and read.
    // Contrast has a Min but no Max, and saturation and sharpness are left out altogether.
    ASSERT_TRUE(options.setData(reply(
        "<timg:GetOptionsResponse><timg:ImagingOptions>"
        "<tt:Brightness><tt:Min>1</tt:Min><tt:Max>99</tt:Max></tt:Brightness>"
        "<tt:Contrast><tt:Min>2</tt:Min></tt:Contrast>"
        "</timg:ImagingOptions></timg:GetOptionsResponse>"), QString()));
    OnvifImageSetting o;
    options.parseImagingOptions(o);
    EXPECT_DOUBLE_EQ(o.brightnessMin, 1);
    EXPECT_DOUBLE_EQ(o.brightnessMax, 99);
    EXPECT_DOUBLE_EQ(o.contrastMin, 2);
    // A range that is present but lacks its Max ends at 0, not at the 255 a wholly absent range
    // gets.
    EXPECT_DOUBLE_EQ(o.contrastMax, 0);
    EXPECT_DOUBLE_EQ(o.colorSaturationMin, 0);
    EXPECT_DOUBLE_EQ(o.colorSaturationMax, 255);
    EXPECT_DOUBLE_EQ(o.sharpnessMax, 255);

    OnvifQuery settings;
    ASSERT_TRUE(settings.setData(reply(
        "<timg:GetImagingSettingsResponse><timg:ImagingSettings><tt:Brightness>60</tt:Brightness>"
        "<tt:ColorSaturation>55.5</tt:ColorSaturation><tt:Contrast>bad</tt:Contrast>"
        "</timg:ImagingSettings></timg:GetImagingSettingsResponse>"), QString()));
    OnvifImageSetting s;
    // Set beforehand to show that the parser overwrites it: the reply has no Sharpness, and 0 is
    // expected below, not 9. This differs from parseDeviceInformation, which leaves a missing
    // field alone.
    s.sharpness = 9;
    settings.parseImagingSettings(s);
    EXPECT_DOUBLE_EQ(s.brightness, 60);
    EXPECT_DOUBLE_EQ(s.colorSaturation, 55.5);
    // "bad" is not a number and reads as 0, the same as a missing value.
    EXPECT_DOUBLE_EQ(s.contrast, 0);
    EXPECT_DOUBLE_EQ(s.sharpness, 0);
}

TEST(OnvifQuery, UrisSubscriptionAndEventsTables)
{
    OnvifQuery uri;
    ASSERT_TRUE(uri.setData(reply("<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://10.0.0.2:554/s0</tt:Uri>"
                                  "</trt:MediaUri></trt:GetStreamUriResponse>"), QString()));
    EXPECT_EQ(uri.parseStreamUri(), "rtsp://10.0.0.2:554/s0");
    // The snapshot address is read from the same element as the stream address, so a single reply
    // serves both calls. Which of the two it is depends on the request the caller made.
    EXPECT_EQ(uri.parseSnapshotUri(), "rtsp://10.0.0.2:554/s0");

    OnvifQuery sub;
    ASSERT_TRUE(sub.setData(reply("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference>"
                                  "<wsa5:Address>http://10.0.0.2/pull/1</wsa5:Address></tev:SubscriptionReference>"
                                  "</tev:CreatePullPointSubscriptionResponse>"), QString()));
    EXPECT_EQ(sub.parseSubscriptionAddress(), "http://10.0.0.2/pull/1");

    struct Case {
        const char* what;
        QString body;
        // Filled by position in the rows: termination time, source name and value, data name and
        // value. Reordering the fields of OnvifEventInfo would silently shift the expected texts.
        OnvifEventInfo expected;
    };
    const QString message =
        "<tt:Message><tt:Source><tt:SimpleItem Name=\"VideoSourceToken\" Value=\"src0\"/></tt:Source>"
        "<tt:Data><tt:SimpleItem Name=\"IsMotion\" Value=\"true\"/></tt:Data></tt:Message>";
    // Event details are given only for exactly one message with a termination time. Two messages
    // yield none, rather than the first, but the time is kept. Without a time the message is
    // dropped as well, and the result is empty throughout.
    const Case cases[] = {
        {"complete", "<tev:TerminationTime>T1</tev:TerminationTime>" + message,
         {"T1", "VideoSourceToken", "src0", "IsMotion", "true"}},
        {"no message", "<tev:TerminationTime>T1</tev:TerminationTime>", {"T1", "", "", "", ""}},
        {"two messages", "<tev:TerminationTime>T1</tev:TerminationTime>" + message + message, {"T1", "", "", "", ""}},
        {"no termination time", message, {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnvifQuery q;
        ASSERT_TRUE(q.setData(reply("<tev:PullMessagesResponse>" + c.body + "</tev:PullMessagesResponse>"), QString()));
        const OnvifEventInfo e = q.parsePullMessages();
        EXPECT_EQ(e.terminationTime, c.expected.terminationTime);
        EXPECT_EQ(e.sourceName, c.expected.sourceName);
        EXPECT_EQ(e.sourceValue, c.expected.sourceValue);
        EXPECT_EQ(e.dataName, c.expected.dataName);
        EXPECT_EQ(e.dataValue, c.expected.dataValue);
    }
}

// The byte searches report a miss as the text "-1", while getElementText, which reads the tree,
// reports it as an empty string. Callers have to test for the one that belongs to the call they
// use.
TEST(OnvifQuery, ByteSearchTable)
{
    OnvifQuery q;
    ASSERT_TRUE(q.setData("<r><Name>cam</Name><x:Tag a=\"1\">v</x:Tag><Tag>\n</Tag></r>", QString()));
    EXPECT_EQ(q.getValueBetween("Name"), "cam");
    EXPECT_EQ(q.getValueByName("Name"), "cam");
    EXPECT_EQ(q.getValueByTag("Name"), "cam");
    EXPECT_EQ(q.getValueByTag("Missing"), "-1");
    EXPECT_EQ(q.getValueBetween("Missing"), "-1");
    EXPECT_EQ(q.getValueByName("Missing"), "-1");

    OnvifQuery closingOnly;
    // Neither opening tag is literally "<Uri>": one has a prefix and the other an attribute. The
    // closing "</Uri>" does occur, and the search must not build a value from that alone.
    ASSERT_TRUE(closingOnly.setData("<r><x:Uri a=\"1\">v</x:Uri><Uri z=\"2\">w</Uri></r>", QString()));
    EXPECT_EQ(closingOnly.getValueByTag("Uri"), "-1");
    // The tree reader takes the prefix as a separate argument and is not disturbed by attributes.
    // With prefix "y" nothing matches.
    EXPECT_EQ(closingOnly.getElementText("Uri", "x"), "v");
    EXPECT_EQ(closingOnly.getElementText("Uri", "y"), "");
}

// A value found by a byte search is markup: its references are decoded once,
// so a zone the camera wrote as "&lt;+0330&gt;" reads "<+0330>", and one it
// wrote as "&amp;lt;" reads "&lt;".
TEST(OnvifQuery, ByteSearchesDecodeTheirValueOnce)
{
    // The second row tells one decoding from two: "&amp;lt;" gives "&lt;" after one pass and would
    // give "<" after another. In the CDATA row "&amp;" is plain text and stays as it is.
    const struct {
        const char* content;
        const char* value;
    } rows[] = {
        {"&lt;+0330&gt;-3:30", "<+0330>-3:30"},
        {"&amp;lt;+0330&amp;gt;", "&lt;+0330&gt;"},
        {"a&quot;b&apos;c", "a\"b'c"},
        {"&#60;&#x3E;&#x4E2D;", "<>\u4E2D"},
        {"<![CDATA[<+0330>&amp;]]>", "<+0330>&amp;"},
        {"CST-8", "CST-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content);
        OnvifQuery q;
        ASSERT_TRUE(q.setData(QByteArray("<r xmlns:tt=\"urn:t\"><tt:TZ>") + row.content + "</tt:TZ></r>", QString()));
        const QString value = QString::fromUtf8(row.value);
        // Two of the searches are given the name with its prefix, getValueByName the name without
        // it. All three have to agree on the decoded value.
        EXPECT_EQ(q.getValueByTag("tt:TZ"), value);
        EXPECT_EQ(q.getValueByName("TZ"), value);
        EXPECT_EQ(q.getValueBetween("tt:TZ"), value);
    }
}

// Both readers take a reference and a CDATA section alike: the tree's text and
// the byte searches' values hold the same characters, padded numeric
// references, ones beyond U+FFFF and sections of blanks included; a reference
// to no XML character refuses the reply, and then neither reader gives a value.
TEST(OnvifQuery, BothReadersDecodeReferencesAlike)
{
    // Padding far longer than any number needs: leading zeros carry no value, so their count must
    // neither overflow the conversion nor lead to a refusal.
    const QByteArray zeros(4000, '0');
    // The refused numbers sit at the edges of what XML allows: 0, the surrogates D800 and DFFF,
    // FFFE, and 110000, one above the highest code point. 4294967356 would wrap to 60 in 32 bits
    // and pass for '<', so the range has to be checked before the value can overflow. A capital X
    // does not introduce a hexadecimal reference. In CDATA, line ends are normalised: "a\r\nb\rc"
    // gives "a\nb\nc".
    const struct {
        QByteArray content;
        const char* value;   // nullptr: the reply is refused
    } rows[] = {
        {"&#x000000003C;+0330&#0000000062;-3:30", "<+0330>-3:30"},
        {"&#" + zeros + "60;&#x" + zeros + "3e;", "<>"},
        {"&#x0000000000001F600;", "\U0001F600"},
        {"&#x1F600;&#128512;", "\U0001F600\U0001F600"},
        {"&#x10FFFF;&#xFFFD;&#xE000;&#xD7FF;", "\U0010FFFF\uFFFD\uE000\uD7FF"},
        {"a&#x20;b&#9;c&#00000000000000000000000000000000000000000000000000000000000000038;", "a b\tc&"},
        {"&#0;", nullptr},
        {"&#x" + zeros + ";", nullptr},
        {"&#xD800;", nullptr},
        {"&#0000000057343;", nullptr},   // U+DFFF
        {"&#x110000;", nullptr},
        {"&#x000000000110000;", nullptr},
        {"&#4294967356;", nullptr},   // 2^32 + 60
        {"&#x1F;", nullptr},
        {"&#xFFFE;", nullptr},
        {"&#X3C;", nullptr},
        {"&#x;", nullptr},
        // A leading U+FEFF is a character, not a byte order mark.
        {"&#xFEFF;", "\uFEFF"},
        {"&#65279;x", "\uFEFFx"},
        {"a&#x0FEFF;", "a\uFEFF"},
        // A CDATA section is kept whatever it holds, with the blanks beside it.
        {"Front<![CDATA[ ]]>Door", "Front Door"},
        {"<![CDATA[ ]]>", " "},
        {"<![CDATA[\t\n]]>", "\t\n"},
        {" <![CDATA[x]]> ", " x "},
        {"\n  <![CDATA[ ]]>\n", "\n   \n"},
        {"a <![CDATA[]]> b", "a  b"},
        {"<![CDATA[ ]]><![CDATA[&amp;]]>", " &amp;"},
        {"<![CDATA[a\r\nb\rc]]>", "a\nb\nc"},
        {"&#x20;", " "},
    };
    for (const auto& row : rows) {
        // Cut to 40 characters, since the padded row would otherwise put thousands of zeros into a
        // failure message.
        SCOPED_TRACE(row.content.left(40).constData());
        OnvifQuery q;
        const bool accepted = q.setData("<r xmlns:tt=\"urn:t\"><tt:TZ>" + row.content + "</tt:TZ></r>", QString());
        // The expected value doubles as the expected verdict. Stopping here on a mismatch also
        // keeps a null value from being used further down.
        ASSERT_EQ(accepted, row.value != nullptr) << q.refusal().toStdString();
        const QString tree = q.getElementText("TZ", "tt");
        const QStringList found = {q.getValueByTag("tt:TZ"), q.getValueByName("TZ"), q.getValueBetween("tt:TZ")};
        if (!accepted) {
            EXPECT_EQ(tree, "");
            // A refused reply must leave nothing to search: were its bytes kept, the searches
            // would still find the TZ element and return its text.
            EXPECT_EQ(found, QStringList({"-1", "-1", "-1"}));
            continue;
        }
        // Decoded behind a first character: fromUtf8 drops a leading U+FEFF.
        EXPECT_EQ(tree, QString::fromUtf8(QByteArray(" ") + row.value).mid(1));
        // Compared with the tree and not with the table, so a failure here points at the two
        // readers disagreeing.
        for (const QString& value : found)
            EXPECT_EQ(value, tree);
    }
}
