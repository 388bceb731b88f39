// Snapshot address and image: the image GET answers only a Digest challenge
// of the device's own host, and a body that is too large is refused.
#include "OnvifSnap.h"
#include "closing_peer.h"
#include "lighttpd_front.h"
#include "log_capture.h"
#include "operation_support.h"
#include "test_login.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString kSnapshotOp = QStringLiteral("GET:/snapshot.jpg");

class SnapshotTest : public ServicedDeviceTest
{
protected:
    // The camera names `uri` as its snapshot address.
    void snapshotAt(const QString& uri)
    {
        camera.setKnob(QStringLiteral("GetSnapshotUri"),
                       {{"body", camera.replyText(QStringLiteral("GetSnapshotUri.xml"))
                                     .replace(QStringLiteral("{base}/snapshot.jpg"), uri)}});
    }

    // A snapshot that fails: its announcement, its error texts, and these
    // with the log lines written meanwhile.
    struct FailedSnapshot {
        QString info;
        QStringList errors;
        QStringList texts;
    };
    FailedSnapshot failedSnapshot()
    {
        LogCapture log;
        QSignalSpy info(device.get(), &OnvifDevice::receiveInfo);
        QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
        EXPECT_TRUE(device->snapImage(QStringLiteral("Profile_1")).isNull());
        EXPECT_EQ(info.count(), 1);
        FailedSnapshot failed;
        failed.info = info.value(0).value(0).toString();
        for (const QList<QVariant>& error : errors)
            failed.errors << error.at(0).toString();
        failed.texts = log.lines() << failed.info << failed.errors;
        return failed;
    }

    // No text holds any part of the test's login.
    static void expectNoLogin(const QStringList& texts)
    {
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(QLatin1String("S3cret"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("snapuser"))) << text.toStdString();
        }
    }

    QList<QJsonObject> gets(const ScriptedCamera& c) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& r : c.requests())
            if (r.value(QStringLiteral("method")).toString() == QLatin1String("GET"))
                out << r;
        return out;
    }
};

TEST_F(SnapshotTest, AddressIsAnnouncedOnceAndReturnedWithoutCredentials)
{
    QSignalSpy info(device.get(), &OnvifDevice::receiveInfo);
    const QString uri = device->getSnapshotUri(QStringLiteral("Profile_1"));
    EXPECT_EQ(uri, camera.base() + QStringLiteral("/snapshot.jpg"));
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info.at(0).at(0).toString(), QStringLiteral("抓图地址 -> ") + uri);
    EXPECT_FALSE(uri.contains(QLatin1Char('@')));
    EXPECT_FALSE(uri.contains(QLatin1String(kDefaultUser)));
}

// A camera may put the login into its snapshot address's query. The address
// goes out as the camera named it, but no text and no log line shows the user
// name or the password, whatever the image request meets.
TEST_F(SnapshotTest, NoTextOrLogLineHoldsTheLoginInTheAddresssQuery)
{
    // The password holds a raw '&': no part of it is shown.
    const QString query = QStringLiteral("?user=snapuser&pwd=Snap&S3cret!");
    snapshotAt((camera.base() + QStringLiteral("/snapshot.jpg") + query).toHtmlEscaped());
    const QString shown = camera.base() + QStringLiteral("/snapshot.jpg?user=***&pwd=***");
    const struct {
        const char* name;
        QJsonObject knob;
        bool named;   // the error text names the address
    } rows[] = {
        {"401", {{"status", 401}}, true},
        {"500", {{"status", 500}}, true},
        {"timeout", {{"silence", true}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        camera.setKnob(kSnapshotOp, row.knob);
        const FailedSnapshot failed = failedSnapshot();
        EXPECT_EQ(failed.info, QStringLiteral("抓图地址 -> ") + shown);
        ASSERT_EQ(failed.errors.size(), 1);
        const QString error = failed.errors.first();
        EXPECT_TRUE(error.startsWith(QStringLiteral("收到截图 -> "))) << error.toStdString();
        EXPECT_EQ(error.contains(shown), row.named) << error.toStdString();
        expectNoLogin(failed.texts);
        const QList<QJsonObject> sent = gets(camera);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().value(QStringLiteral("target")).toString(), QStringLiteral("/snapshot.jpg") + query);
    }
}

// A login in the address's authority, its password holding a raw '/', '?' or
// '#': the announcement names the address without it, and neither the error
// text nor a log line holds any of it, wherever the request went.
TEST_F(SnapshotTest, NoTextOrLogLineHoldsALoginWithRawDelimiters)
{
    for (const char* login : {"snapuser:Snap?S3cret@", "snapuser:Snap/S3cret@", "snapuser:Snap#S3cret@"}) {
        SCOPED_TRACE(login);
        const QString uri = camera.base() + QStringLiteral("/snapshot.jpg");
        snapshotAt(QString(uri).insert(uri.indexOf(QLatin1String("//")) + 2, QLatin1String(login)));
        const FailedSnapshot failed = failedSnapshot();
        EXPECT_EQ(failed.info, QStringLiteral("抓图地址 -> ") + uri);
        expectNoLogin(failed.texts);
    }
}

TEST(SnapshotWithoutMedia, NoAddressNoRequestNoAnnouncement)
{
    ScriptedCamera camera;
    ASSERT_TRUE(camera.start()) << camera.error().toStdString();
    OnvifDevice device;
    device.setOnvifAddr(camera.deviceAddr());
    QSignalSpy info(&device, &OnvifDevice::receiveInfo);
    EXPECT_TRUE(device.getSnapshotUri(QStringLiteral("Profile_1")).isEmpty());
    EXPECT_TRUE(device.snapImage(QStringLiteral("Profile_1")).isNull());
    EXPECT_EQ(info.count(), 0);
    EXPECT_TRUE(camera.requests().isEmpty());
}

TEST_F(SnapshotTest, DigestProtectedImageLoadsAsTheFileDecodes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("snap.jpg"));
    QImage drawn(96, 64, QImage::Format_RGB32);
    drawn.fill(Qt::darkBlue);
    QPainter p(&drawn);
    p.fillRect(10, 10, 40, 30, Qt::yellow);
    p.drawLine(0, 63, 95, 0);
    p.end();
    ASSERT_TRUE(drawn.save(path, "JPEG", 80));
    const QImage decoded(path);
    ASSERT_FALSE(decoded.isNull());

    LighttpdFront front;
    ASSERT_TRUE(front.start(camera.portNumber(), QLatin1String(kDefaultUser), QLatin1String(ScriptedCamera::kPassword)))
        << front.error().toStdString();
    snapshotAt(front.base() + QStringLiteral("/snapshot.jpg"));
    camera.setKnob(kSnapshotOp, {{"file", path}});

    QSignalSpy data(device.get(), &OnvifDevice::receiveData);
    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    const QImage image = device->snapImage(QStringLiteral("Profile_1"));
    ASSERT_FALSE(image.isNull()) << errors.value(0).value(0).toString().toStdString();
    EXPECT_EQ(image.size(), decoded.size());
    EXPECT_TRUE(image.convertToFormat(QImage::Format_ARGB32) == decoded.convertToFormat(QImage::Format_ARGB32));
    // Only the SOAP answer is relayed, never the image bytes.
    ASSERT_EQ(data.count(), 1);
    EXPECT_TRUE(data.at(0).at(0).toByteArray().contains("GetSnapshotUriResponse"));
    // lighttpd let only the authorised GET through to the camera.
    ASSERT_EQ(gets(camera).size(), 1);
}

// A camera that issues the same nonce again refuses a nonce count it has
// seen: each snapshot answers it with the next count.
TEST_F(SnapshotTest, ReissuedNonceIsAnsweredWithTheNextCount)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("snap.png"));
    QImage drawn(32, 24, QImage::Format_RGB32);
    drawn.fill(Qt::darkGreen);
    ASSERT_TRUE(drawn.save(path, "PNG"));
    camera.setKnob(kSnapshotOp, {{"file", path},
                                 {"digest", QJsonObject{{"user", kDefaultUser}, {"realm", "cam"},
                                                        {"nonce", "5e1f0c9a77d2"}}}});
    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(device->snapImage(QStringLiteral("Profile_1")), drawn) << "snapshot " << i + 1;
    EXPECT_EQ(errors.count(), 0);

    QStringList counts;
    for (const QJsonObject& r : gets(camera)) {
        const QString auth = ScriptedCamera::header(r, QStringLiteral("Authorization"));
        const int at = auth.indexOf(QLatin1String(",nc="));
        counts << (at < 0 ? QStringLiteral("-") : auth.mid(at + 4, 8));
    }
    // Each snapshot: a request the camera challenges, then its answer.
    EXPECT_EQ(counts, (QStringList{"-", "00000001", "-", "00000002"}));
    ASSERT_TRUE(camera.waitForAnswersTo(camera.requests(), 10000));
    QStringList verdicts;
    for (const QJsonObject& a : camera.answers())
        if (!a.value(QStringLiteral("digest")).toString().isEmpty())
            verdicts << a.value(QStringLiteral("digest")).toString();
    EXPECT_EQ(verdicts, (QStringList{"no digest", "ok", "no digest", "ok"}));
}

TEST_F(SnapshotTest, FailedImageRequestGivesNullImageAndTheError)
{
    camera.setKnob(kSnapshotOp, {{"status", 404}, {"body", "missing"}});
    QSignalSpy data(device.get(), &OnvifDevice::receiveData);
    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    EXPECT_TRUE(device->snapImage(QStringLiteral("Profile_1")).isNull());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("收到截图 -> 错误标识: 203  错误信息: ")))
        << errors.at(0).at(0).toString().toStdString();
    ASSERT_EQ(data.count(), 1);   // the snapshot address answer only
    EXPECT_TRUE(data.at(0).at(0).toByteArray().contains("GetSnapshotUriResponse"));
}

// An image sent without a length ends where the connection ends: an orderly
// close gives the image, a reset midway gives no image (a JPEG decoder would
// take the first half as a whole picture).
TEST_F(SnapshotTest, UnframedImageCountsOnlyWhenTheConnectionClosedInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noise.jpg"));
    QImage drawn(320, 240, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            drawn.setPixel(x, y, noise.generate() | 0xff000000u);
    ASSERT_TRUE(drawn.save(path, "JPEG", 90));
    const QImage decoded(path);
    const qint64 size = QFileInfo(path).size();
    ASSERT_GT(size, 32 * 1024);

    const struct {
        const char* name;
        QJsonObject knob;
        bool image;
    } rows[] = {
        {"orderly close", {{"file", path}, {"unframed", true}}, true},
        {"reset midway", {{"file", path}, {"reset_after", size / 2}}, false},
        {"reset at the end", {{"file", path}, {"reset_after", size}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        camera.setKnob(kSnapshotOp, row.knob);
        QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
        const QImage image = device->snapImage(QStringLiteral("Profile_1"));
        if (row.image) {
            EXPECT_EQ(image, decoded);
            EXPECT_EQ(errors.count(), 0);
            continue;
        }
        EXPECT_TRUE(image.isNull());
        ASSERT_EQ(errors.count(), 1);
        EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("收到截图 -> ")));
        EXPECT_TRUE(errors.at(0).at(0).toString().contains(QLatin1String("connection closed early")))
            << errors.at(0).at(0).toString().toStdString();
    }
}

// The same image, its FIN and any reset reach the station while its thread
// is busy: the image counts when the FIN came before the reset.
class SnapshotEnd : public SnapshotTest, public ::testing::WithParamInterface<ClosingEnd>
{
};

TEST_P(SnapshotEnd, UnframedImageCountsWhenTheFinCameBeforeAnyReset)
{
    const ClosingEnd& row = GetParam();
    QImage drawn(96, 64, QImage::Format_RGB32);
    drawn.fill(Qt::darkBlue);
    QPainter p(&drawn);
    p.fillRect(10, 10, 40, 30, Qt::yellow);
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && drawn.save(&buffer, "JPEG", 80));
    ClosingPeer peer("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg, row.end, row.resetDelayMs);
    ASSERT_TRUE(peer.listening());
    snapshotAt(peer.url(QStringLiteral("/snap.jpg")));

    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    const QImage image = device->snapImage(QStringLiteral("Profile_1"));
    ASSERT_TRUE(peer.endedWhileHeld());
    if (row.whole) {
        EXPECT_EQ(image, QImage::fromData(jpeg)) << errors.value(0).value(0).toString().toStdString();
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(errors.count(), 0);
        return;
    }
    EXPECT_TRUE(image.isNull());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("收到截图 -> ")));
    EXPECT_TRUE(errors.at(0).at(0).toString().contains(QLatin1String("connection closed early")))
        << errors.at(0).at(0).toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, SnapshotEnd, ::testing::ValuesIn(kClosingEnds), closingEndName);

TEST_F(SnapshotTest, ImageBeyondSixteenMebibytesIsRefused)
{
    camera.setKnob(kSnapshotOp, {{"size", 17 * 1024 * 1024}});
    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    EXPECT_TRUE(device->snapImage(QStringLiteral("Profile_1")).isNull());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("收到截图 -> ")));
    ASSERT_EQ(gets(camera).size(), 1);
}

TEST_F(SnapshotTest, NoImageWithoutASnapshotAddress)
{
    camera.setKnob(QStringLiteral("GetSnapshotUri"), {{"fixture", "Empty.xml"}});
    EXPECT_TRUE(device->snapImage(QStringLiteral("Profile_1")).isNull());
    EXPECT_TRUE(gets(camera).isEmpty());
}

TEST_F(SnapshotTest, DigestChallengeFromAnotherHostIsNotAnswered)
{
    ScriptedCamera other(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    other.setKnob(kSnapshotOp, {{"challenge", "Digest realm=\"cam\", qop=\"auth\", nonce=\"abc\""}});
    snapshotAt(other.base() + QStringLiteral("/snapshot.jpg"));
    EXPECT_TRUE(device->snapImage(QStringLiteral("Profile_1")).isNull());
    const QList<QJsonObject> r = gets(other);
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(ScriptedCamera::header(r.at(0), QStringLiteral("Authorization")).isNull());
}

TEST_F(SnapshotTest, BasicChallengeOfTheDeviceIsNotAnswered)
{
    camera.setKnob(kSnapshotOp, {{"challenge", "Basic realm=\"cam\""}});
    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    EXPECT_TRUE(device->snapImage(QStringLiteral("Profile_1")).isNull());
    const QList<QJsonObject> r = gets(camera);
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(ScriptedCamera::header(r.at(0), QStringLiteral("Authorization")).isNull());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("收到截图 -> 错误标识: 204")));
}

} // namespace
