// Answers a camera completes but that cannot be read: each is refused with
// one Warning naming the device and the reason (never the answer's bytes), and
// the getter returns what it returns for any unreadable complete answer.
#include "log_capture.h"
#include "operation_support.h"

#include <QSignalSpy>

namespace {

const char* kMarker = "Maker";   // in every answer below; no Warning may carry it

// One unreadable answer and what must follow from it. A verdict of true only says that a complete
// body arrived, so five of the six rows have it although nothing was learned; only the oversized
// answer counts as a failed exchange.
struct RefusedRow {
    const char* name;
    QJsonObject knob;   // how the camera answers GetDeviceInformation
    bool result;        // getDeviceInfo's verdict
    int errors;         // receiveError texts
    // A part of the Warning's text, enough to tell which check refused the answer.
    const char* reason;
};

class RefusedAnswer : public CameraDeviceTest
{
protected:
    // The ordinary answer, which each test row spoils in just one way.
    QString answer() const { return camera.replyText(QStringLiteral("GetDeviceInformation.xml")); }
};

TEST_F(RefusedAnswer, EachIsLoggedOnceAndLearnsNothing)
{
    const QString good = answer();
    // Where the response element opens. Three of the edits below insert relative to it, so a
    // missing element has to stop the test.
    const int bodyAt = good.indexOf(QLatin1String("<tds:GetDeviceInformationResponse"));
    ASSERT_GT(bodyAt, 0);
    QString deep = good;
    // 80 nested elements pass the limit of 64 on their own. Each is closed again, so depth is the
    // only thing wrong.
    deep.insert(bodyAt, QStringLiteral("<tds:x>").repeated(80) + QStringLiteral("</tds:x>").repeated(80));
    QString dtd = good;
    // The offset of 2 steps over "?>", which puts the declaration after the XML declaration, where
    // XML allows it.
    dtd.insert(dtd.indexOf(QLatin1String("?>")) + 2, QStringLiteral("\n<!DOCTYPE e [<!ENTITY m \"Maker\">]>"));
    // Cut just before the closing tag, so the manufacturer's text is still in the bytes but its
    // element never ends.
    const QString truncated = good.left(good.indexOf(QLatin1String("</tds:Manufacturer>")));
    QString wrongNamespace = good;
    // The element names stay the same; only the namespace they are looked up in is gone.
    wrongNamespace.replace(QStringLiteral("http://www.onvif.org/ver10/device/wsdl"),
                           QStringLiteral("http://www.onvif.org/ver99/device/wsdl"));
    QString manyAttributes = good;
    QString attributes;
    // Base 36 gives short names that never repeat, such as a0, az for 35 and a10 for 36; a
    // repeated name would be malformed XML and refused for that instead. All of them come to
    // 852,012 characters, fewer than the 1,126,400 of padding in the large answer, so the
    // attribute limit is what refuses this one.
    for (int i = 0; i < 100000; ++i)
        attributes += QStringLiteral(" a%1=''").arg(i, 0, 36);
    // Right behind the element's name, so the text lands inside the start tag.
    manyAttributes.insert(bodyAt + int(qstrlen("<tds:GetDeviceInformationResponse")), attributes);
    QString large = good;
    // Padding in an XML comment keeps the answer well-formed, leaving size as its only fault.
    large.insert(bodyAt, QStringLiteral("<!-- %1 -->").arg(QString(1100 * 1024, QLatin1Char('x'))));

    const RefusedRow rows[] = {
        {"too large", {{"body", large}}, false, 1, "answer too large"},
        {"too deep", {{"body", deep}}, true, 0, "nested deeper than 64 elements"},
        {"document type", {{"body", dtd}}, true, 0, "document type declaration"},
        {"many attributes", {{"body", manyAttributes}}, true, 0, "an element with more than 256 attributes"},
        {"truncated", {{"body", truncated}}, true, 0, "not well-formed XML"},
        {"wrong namespace", {{"body", wrongNamespace}}, true, 0,
         "the envelope does not declare http://www.onvif.org/ver10/device/wsdl"},
    };
    LogCapture log;
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Makes sure that the marker could leak; without it in the body the check on the Warning's
        // text would mean nothing.
        ASSERT_TRUE(row.knob.value(QStringLiteral("body")).toString().contains(QLatin1String(kMarker)));
        camera.setKnob(QStringLiteral("GetDeviceInformation"), row.knob);
        log.clear();
        QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
        OnvifDeviceInfo info;
        EXPECT_EQ(base->getDeviceInfo(info), row.result);
        // Holds for the rows with a true verdict as well: the struct stays empty, with no
        // half-read values.
        EXPECT_TRUE(info.manufacturer.isEmpty());
        EXPECT_TRUE(info.serialNumber.isEmpty());
        EXPECT_EQ(errors.count(), row.errors);
        const QStringList warnings = log.warnings();
        // Exactly one, and fatal because the following lines read the first entry.
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.at(0).contains(camera.deviceAddr())) << warnings.at(0).toStdString();
        EXPECT_TRUE(warnings.at(0).contains(QLatin1String(row.reason))) << warnings.at(0).toStdString();
        EXPECT_FALSE(warnings.at(0).contains(QLatin1String(kMarker))) << warnings.at(0).toStdString();
        // A second guard against copying the answer into the log: even the longest one leaves a
        // short line.
        EXPECT_LT(warnings.at(0).size(), 400);
    }

    // The same camera's good answer is read and logs nothing.
    camera.setKnob(QStringLiteral("GetDeviceInformation"), QJsonObject());
    // The empty knob set above brings back the ordinary answer; clearing the log makes the last
    // check cover only that read.
    log.clear();
    OnvifDeviceInfo info;
    EXPECT_TRUE(base->getDeviceInfo(info));
    EXPECT_EQ(info.manufacturer, QLatin1String(kMarker));
    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join('\n').toStdString();
}

// Addresses learned earlier survive an answer that declares none of the
// namespaces they are read in.
TEST_F(RefusedAnswer, ServicesOfAnotherNamespaceKeepTheAddressesKnown)
{
    ASSERT_TRUE(base->getServices());
    const QString media = device->getMediaAddr();
    // An empty address would make the comparison at the end pass for nothing.
    ASSERT_FALSE(media.isEmpty());
    // The quotes in the pattern limit the replacement to attribute values that are exactly this
    // namespace, not longer ones that begin with it.
    camera.setKnob(QStringLiteral("GetServices"),
                   {{"body", camera.replyText(QStringLiteral("GetServices.xml"))
                                 .replace(QStringLiteral("\"http://www.onvif.org/ver10/device/wsdl\""),
                                          QStringLiteral("\"urn:other\""))}});
    LogCapture log;
    EXPECT_TRUE(base->getServices());
    // True again means only that an answer came. The stored address is not cleared first, so it
    // outlives an answer that cannot be read.
    EXPECT_EQ(device->getMediaAddr(), media);
    EXPECT_EQ(log.warnings().size(), 1);
}

} // namespace
