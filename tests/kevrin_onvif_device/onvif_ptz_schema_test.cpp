// The PTZ requests a schema-validating camera checks: each body is validated
// by xmllint against the sequences of the PTZ service's Stop and SetPreset.
#include "operation_support.h"

#include <QDomDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kProfile = QStringLiteral("Profile_1");
// Used twice: to check the namespace of a sent Stop and to build the swapped document for the
// oracle test.
const char* kPtzNs = "http://www.onvif.org/ver20/ptz/wsdl";

// The operation element of a recorded request, as a document of its own.
QByteArray operationOf(const QJsonObject& request)
{
    // Parsed with namespace processing, so the operation keeps its namespace when it is cut out,
    // even if that was declared further up on the envelope.
    QDomDocument envelope;
    // An unreadable body gives an empty array, which sentOperation then reports as a failed parse.
    if (!envelope.setContent(request.value(QStringLiteral("body")).toString().toUtf8(), true))
        return QByteArray();
    const QDomElement body =
        envelope.documentElement().firstChildElement(QStringLiteral("Body"));
    QDomDocument operation;
    // A node belongs to its document, so the element is imported as a deep copy before it is
    // appended to the new one.
    operation.appendChild(operation.importNode(body.firstChildElement(), true));
    return operation.toByteArray();
}

// xmllint's verdict on `xml` against the PTZ request schema, with its messages.
bool validates(const QByteArray& xml, QString* messages)
{
    // Removes the directory and the file in it when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("operation.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
        return false;
    // Flushes the buffered bytes; xmllint would otherwise read a file that is short or empty.
    file.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--schema"),
                QStringLiteral(ONVIF_SCHEMA_DIR "/ptz_requests.xsd"), path});
    // Covers both a program that cannot start and one that runs past 20 seconds. The message keeps
    // this apart from a verdict of the schema.
    if (!lint.waitForFinished(20000)) {
        *messages = QStringLiteral("xmllint did not run: ") + lint.errorString();
        return false;
    }
    *messages = QString::fromLocal8Bit(lint.readAllStandardError());
    // Both parts are needed: a crashed process has no meaningful exit code, and xmllint returns 0
    // only for a valid document.
    return lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

class PtzSchema : public ServicedDeviceTest
{
protected:
    // Validates the newest recorded request and returns its root, so it has to be called right
    // after the PTZ operation. The document belongs to the caller, who keeps it while reading the
    // element.
    QDomElement sentOperation(QDomDocument& doc)
    {
        const QByteArray xml = operationOf(camera.requests().last());
        EXPECT_TRUE(doc.setContent(xml, true));
        QString messages;
        EXPECT_TRUE(validates(xml, &messages)) << messages.toStdString() << xml.constData();
        return doc.documentElement();
    }

    // Names come in document order and without prefix. The order is the point, since the schema
    // defines these elements as a sequence.
    static QStringList childNames(const QDomElement& e)
    {
        QStringList out;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            out << c.localName();
        return out;
    }
};

// Command 0 with all speeds at 0 is sent as Stop. Both flags are expected as explicit elements set
// to true, after the profile token.
TEST_F(PtzSchema, StopHaltsPanTiltAndZoom)
{
    ASSERT_TRUE(device->ptzControl(0, kProfile, 0, 0, 0));
    QDomDocument doc;
    const QDomElement stop = sentOperation(doc);
    EXPECT_EQ(stop.namespaceURI(), QLatin1String(kPtzNs));
    EXPECT_EQ(stop.localName(), QStringLiteral("Stop"));
    EXPECT_EQ(childNames(stop), (QStringList{"ProfileToken", "PanTilt", "Zoom"}));
    EXPECT_EQ(stop.firstChildElement(QStringLiteral("PanTilt")).text(), QStringLiteral("true"));
    EXPECT_EQ(stop.firstChildElement(QStringLiteral("Zoom")).text(), QStringLiteral("true"));
}

TEST_F(PtzSchema, SetPresetFollowsTheSequence)
{
    // The arguments give the token before the name, but the schema wants PresetName before
    // PresetToken, so the body must not follow the argument order.
    ASSERT_TRUE(device->ptzPreset(1, kProfile, QStringLiteral("3"), QStringLiteral("gate")));
    QDomDocument doc;
    const QDomElement set = sentOperation(doc);
    EXPECT_EQ(childNames(set), (QStringList{"ProfileToken", "PresetName", "PresetToken"}));
    EXPECT_EQ(set.firstChildElement(QStringLiteral("PresetToken")).text(), QStringLiteral("3"));
    EXPECT_EQ(set.firstChildElement(QStringLiteral("PresetName")).text(), QStringLiteral("gate"));

    // An empty token has to leave its element out altogether, not send it empty.
    ASSERT_TRUE(device->ptzPreset(1, kProfile, QString(), QStringLiteral("door")));
    QDomDocument byName;
    EXPECT_EQ(childNames(sentOperation(byName)), (QStringList{"ProfileToken", "PresetName"}));
}

// The oracle itself refuses the order the PTZ service does not define.
TEST(PtzSchemaOracle, TokenBeforeNameIsRefused)
{
    // Written by hand with the two elements exchanged and otherwise complete. If this passed, the
    // schema checks above would prove nothing about order.
    const QByteArray swapped = QByteArray("<SetPreset xmlns=\"") + kPtzNs
                               + "\"><ProfileToken>P</ProfileToken><PresetToken>3</PresetToken>"
                                 "<PresetName>gate</PresetName></SetPreset>";
    QString messages;
    EXPECT_FALSE(validates(swapped, &messages));
    // The message has to name the element. A false because xmllint did not run would carry another
    // text and fail here.
    EXPECT_TRUE(messages.contains(QLatin1String("PresetName"))) << messages.toStdString();
}

} // namespace
