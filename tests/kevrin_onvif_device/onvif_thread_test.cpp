// The ONVIF command queue: commands from any thread run one at a time on the
// owning thread, paced by the queue's own thread.
#include "OnvifThread.h"
#include "scripted_camera.h"
#include "spin.h"
#include "test_login.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The address is the camera's own in each case, so a test that passes another user or password
// changes the credentials but not the device the queue picks. The defaults are the pair that the
// camera accepts.
OnvifDeviceData loginFor(const ScriptedCamera& camera, const QString& user = QLatin1String(kDefaultUser),
                         const QString& pwd = QLatin1String(ScriptedCamera::kPassword))
{
    return OnvifDeviceData{user, pwd, camera.deviceAddr()};
}

// Reads the log as it stands at the moment of the call, so tests first wait for answers or signals
// and then compare the whole list, order included.
QStringList ops(const ScriptedCamera& camera)
{
    QStringList out;
    for (const QJsonObject& r : camera.requests())
        out << r.value(QStringLiteral("op")).toString();
    return out;
}

// Googletest builds a new fixture object for each test, so a test starts with its own camera
// process, an empty log and no queued commands. The test thread creates the queue and is therefore
// its owning thread: appended commands run only while that thread spins its event loop.
class OnvifThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lets Qt carry the login type by this name in queued calls.
        qRegisterMetaType<OnvifDeviceData>("OnvifDeviceData");
        ASSERT_TRUE(camera.start()) << camera.error().toStdString();
        queue.start();
    }

    void TearDown() override
    {
        // Devices live until a "remove" reaches them.
        QPointer<OnvifDevice> device = queue.getDevice(loginFor(camera));
        // The removal travels through the queue like other commands, so the queue must still be
        // running here: stopping it first would leave the device alive and the spin would time
        // out. The guarded pointer is taken beforehand because it turns null when the device is
        // destroyed. The final wait() lets the run end before the members are destroyed.
        queue.append(loginFor(camera), QStringLiteral("remove"));
        EXPECT_TRUE(spinUntil([&] { return device.isNull(); }, 10000));
        queue.stop();
        queue.wait();
    }

    // Declared before the queue, so it is destroyed after it.
    ScriptedCamera camera;
    OnvifThread queue;
};

// Both appends happen before the event loop spins, so the newer login is already known when the
// first command runs. The first request must still carry the login it was appended with, "first"
// with a wrong password, and the second its own. The unchanged pointer shows that a new login does
// not replace the device.
TEST_F(OnvifThreadTest, AppendsForOneAddressShareOneDeviceWithTheNewestLogin)
{
    OnvifDevice* before = queue.getDevice(loginFor(camera));
    queue.append(loginFor(camera, QStringLiteral("first"), QStringLiteral("stale")), QStringLiteral("systemReboot"));
    queue.append(loginFor(camera, QStringLiteral("second")), QStringLiteral("systemReboot"));
    ASSERT_TRUE(camera.waitForAnswers(2, 10000));
    EXPECT_EQ(queue.getDevice(loginFor(camera)), before);
    const QList<QJsonObject> r = camera.requests();
    EXPECT_EQ(r.at(0).value(QStringLiteral("user")).toString(), QStringLiteral("first"));
    EXPECT_EQ(r.at(0).value(QStringLiteral("security")).toString(), QStringLiteral("bad"));
    EXPECT_EQ(r.at(1).value(QStringLiteral("user")).toString(), QStringLiteral("second"));
    EXPECT_EQ(r.at(1).value(QStringLiteral("security")).toString(), QStringLiteral("ok"));
}

// The reboot behind the unknown command acts as a marker. Once it is answered, the unknown entry
// has left the queue, so the missing request and signals are a result and not just a matter of
// waiting too briefly.
TEST_F(OnvifThreadTest, UnknownCommandOnlyLeavesTheQueue)
{
    QSignalSpy results(&queue, &OnvifThread::receiveResult);
    QSignalSpy images(&queue, &OnvifThread::receiveImage);
    queue.append(loginFor(camera), QStringLiteral("noSuchCommand"));
    queue.append(loginFor(camera), QStringLiteral("systemReboot"));
    ASSERT_TRUE(camera.waitForAnswers(1, 10000));
    EXPECT_EQ(ops(camera), QStringList{QStringLiteral("SystemReboot")});
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(images.count(), 0);
}

TEST_F(OnvifThreadTest, ServicesWithoutPtzAddressAskForCapabilities)
{
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    // The first round must be over before the knob changes, because the camera reads its knobs on
    // each request. It makes one request; the second round makes two, GetServices and then
    // GetCapabilities, which gives the three answers awaited below.
    ASSERT_TRUE(camera.waitForAnswers(1, 10000));
    camera.setKnob(QStringLiteral("GetServices"), {{"fixture", "GetServicesNoPtz.xml"}});
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    ASSERT_TRUE(camera.waitForAnswers(3, 10000));
    EXPECT_EQ(ops(camera), (QStringList{QStringLiteral("GetServices"), QStringLiteral("GetServices"),
                                        QStringLiteral("GetCapabilities")}));
    EXPECT_FALSE(queue.getDevice(loginFor(camera))->getPtzAddr().isEmpty());
}

TEST_F(OnvifThreadTest, ResultsComeBackKeyedByTheDeviceAddress)
{
    QSignalSpy results(&queue, &OnvifThread::receiveResult);
    QSignalSpy images(&queue, &OnvifThread::receiveImage);
    // With the camera silent on all operations, the commands fail, yet each must still emit its
    // signal so that a caller is not left waiting. The test therefore waits for two results and
    // one image instead of for answers.
    camera.setKnob(QStringLiteral("*"), {{"silence", true}});
    queue.append(loginFor(camera), QStringLiteral("getImageSetting"), QVariantList{QStringLiteral("VideoSource_1")});
    queue.append(loginFor(camera), QStringLiteral("getVideoSources"));
    queue.append(loginFor(camera), QStringLiteral("snapImage"), QVariantList{QStringLiteral("Profile_1")});
    ASSERT_TRUE(spinUntil([&] { return results.count() == 2 && images.count() == 1; }, 10000));

    EXPECT_EQ(results.at(0).at(0).toString(), camera.deviceAddr());
    EXPECT_EQ(results.at(0).at(1).toString(), QStringLiteral("getImageSetting"));
    // The fallback keeps the shape of a successful reply: four current values, here 0, then four
    // lower and upper bounds, here 0 to 255. A failed getVideoSources gives an empty list instead,
    // and a failed snapshot a null image.
    EXPECT_EQ(results.at(0).at(2).toList(),
              (QVariantList{0.0, 0.0, 0.0, 0.0, 0.0, 255.0, 0.0, 255.0, 0.0, 255.0, 0.0, 255.0}));
    EXPECT_EQ(results.at(1).at(1).toString(), QStringLiteral("getVideoSources"));
    EXPECT_TRUE(results.at(1).at(2).toList().isEmpty());
    EXPECT_EQ(images.at(0).at(0).toString(), camera.deviceAddr());
    EXPECT_TRUE(images.at(0).at(1).value<QImage>().isNull());
}

TEST_F(OnvifThreadTest, SettingCommandsReachTheCamera)
{
    // Reads the service addresses first, so that the imaging command goes to the imaging path
    // checked below and not to the device service.
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    // The values are matched by position after the source token: 10 becomes Brightness, the text
    // "30" becomes Contrast and 40.7 becomes Sharpness. The conversion to a whole number rounds,
    // so 40.7 is sent as 41 and not 40.
    queue.append(loginFor(camera), QStringLiteral("setImageSetting"),
                 QVariantList{QStringLiteral("VideoSource_1"), 10, 20, QStringLiteral("30"), 40.7});
    queue.append(loginFor(camera), QStringLiteral("setDateTime"));
    ASSERT_TRUE(camera.waitForAnswers(3, 10000));
    const QList<QJsonObject> r = camera.requests();
    EXPECT_EQ(ops(camera), (QStringList{QStringLiteral("GetServices"), QStringLiteral("SetImagingSettings"),
                                        QStringLiteral("SetSystemDateAndTime")}));
    EXPECT_EQ(r.at(1).value(QStringLiteral("target")).toString(), QStringLiteral("/onvif/imaging_service"));
    const QString image = r.at(1).value(QStringLiteral("body")).toString();
    EXPECT_TRUE(image.contains(QLatin1String("\">10</Brightness>")));
    EXPECT_TRUE(image.contains(QLatin1String("\">30</Contrast>")));
    EXPECT_TRUE(image.contains(QLatin1String("\">41</Sharpness>")));   // read as a whole number
    const QString time = r.at(2).value(QStringLiteral("body")).toString();
    EXPECT_TRUE(time.contains(QLatin1String("<DateTimeType>Manual</DateTimeType>")));
    EXPECT_TRUE(time.contains(QLatin1String("\">CST-8</TZ>")));
    EXPECT_TRUE(time.contains(QStringLiteral("<Year>%1</Year>").arg(QDateTime::currentDateTimeUtc().date().year())));
}

// Entries behind the removal are dropped by address, not by position: the reboot and the second
// getServices for the first camera vanish, while the later entries for the second camera still
// run. The second camera's answer shows that the queue has moved past the dropped ones.
TEST_F(OnvifThreadTest, RemoveDropsTheEntriesQueuedBehindIt)
{
    ScriptedCamera second;
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    QPointer<OnvifDevice> device = queue.getDevice(loginFor(camera));
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    queue.append(loginFor(camera), QStringLiteral("remove"));
    queue.append(loginFor(camera), QStringLiteral("systemReboot"));
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    queue.append(loginFor(second), QStringLiteral("systemReboot"));
    // TearDown removes just the fixture camera's device, so this one needs its own removal.
    queue.append(loginFor(second), QStringLiteral("remove"));
    ASSERT_TRUE(second.waitForAnswers(1, 10000));
    EXPECT_TRUE(spinUntil([&] { return device.isNull(); }, 5000));
    EXPECT_EQ(ops(camera), QStringList{QStringLiteral("GetServices")});
    EXPECT_EQ(ops(second), QStringList{QStringLiteral("SystemReboot")});
}

TEST_F(OnvifThreadTest, CommandsNeverOverlap)
{
    // Holding the answers back leaves time for many of the 10 ms pokes to land while a command is
    // still waiting.
    camera.setKnob(QStringLiteral("GetServices"), {{"delay", 0.5}});
    for (int i = 0; i < 3; ++i)
        queue.append(loginFor(camera), QStringLiteral("getServices"));
    // Extra "work" calls arrive while a command waits for its answer.
    QTimer poke;
    // Queued, so "work" is entered from the event loop on the owning thread, as a regular call
    // would be, and not from inside the timer's slot.
    QObject::connect(&poke, &QTimer::timeout, [this] { QMetaObject::invokeMethod(&queue, "work", Qt::QueuedConnection); });
    poke.start(10);
    ASSERT_TRUE(camera.waitForAnswers(3, 15000));
    poke.stop();
    const QList<QJsonObject> requests = camera.requests();
    const QList<QJsonObject> answers = camera.answers();
    ASSERT_EQ(requests.size(), 3);
    // Request 1 is compared with answer 0 and request 2 with answer 1. Equal times pass, since the
    // next command may start as soon as the answer is logged.
    for (int i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests.at(i).value(QStringLiteral("t")).toDouble(), answers.at(i - 1).value(QStringLiteral("t")).toDouble())
            << "request " << i << " started before the one before it was answered";
}

// Two commands for one address use the same device. If each of them connected the device's signal
// to the queue again, the single event emitted below would be counted twice.
TEST_F(OnvifThreadTest, RelayedEventsArriveOncePerDevice)
{
    qRegisterMetaType<OnvifEventInfo>("OnvifEventInfo");
    queue.append(loginFor(camera), QStringLiteral("systemReboot"));
    queue.append(loginFor(camera), QStringLiteral("systemReboot"));
    ASSERT_TRUE(camera.waitForAnswers(2, 10000));
    QSignalSpy events(&queue, &OnvifThread::receiveEvent);
    OnvifEventInfo e;
    e.dataName = QStringLiteral("IsMotion");
    emit queue.getDevice(loginFor(camera))->receiveEvent(camera.deviceAddr(), e);
    // Counted without spinning, so the relay has to happen within the emit itself.
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toString(), camera.deviceAddr());
}

TEST_F(OnvifThreadTest, DevicesAreHandedOutOnlyOnTheOwningThread)
{
    // Starts as a non-null dummy that is never dereferenced, so the null found afterwards must
    // come from getDevice(). The join comes before the read, which keeps the two threads from
    // touching the variable at once.
    OnvifDevice* elsewhere = reinterpret_cast<OnvifDevice*>(1);
    std::thread other([&] { elsewhere = queue.getDevice(loginFor(camera)); });
    other.join();
    EXPECT_EQ(elsewhere, nullptr);
}

TEST_F(OnvifThreadTest, StopBeforeStartEndsTheRunAtOnce)
{
    queue.stop();
    queue.wait();
    // The first stop() ends the run begun in SetUp; this one comes while nothing runs and has to
    // be remembered, so that the next start() finishes at once. The bounded wait keeps a lost stop
    // from hanging the test.
    queue.stop();
    QElapsedTimer t;
    t.start();
    queue.start();
    ASSERT_TRUE(queue.wait(5000));
    EXPECT_LT(t.elapsed(), 1000);
    // Both flags were cleared: a new start paces commands again.
    queue.start();
    queue.append(loginFor(camera), QStringLiteral("systemReboot"));
    EXPECT_TRUE(camera.waitForAnswers(1, 10000));
}

// Other threads append while commands run on the owning thread.
TEST_F(OnvifThreadTest, AppendFromOtherThreadsWhileCommandsRun)
{
    // Static because a message handler is a plain function pointer, so its lambda cannot capture
    // locals. The mutex is needed since Qt calls the handler on whichever thread logs the message.
    // Statics outlive a test, hence the clear() for repeated runs.
    static QMutex warningsMutex;
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&warningsMutex);
            warnings << msg;
        }
    });
    constexpr int kPerThread = 6;
    std::thread a([&] {
        for (int i = 0; i < kPerThread; ++i)
            queue.append(loginFor(camera), QStringLiteral("systemReboot"));
    });
    std::thread b([&] {
        for (int i = 0; i < kPerThread; ++i)
            queue.append(loginFor(camera), QStringLiteral("getServices"), QVariantList{i});
    });
    // Spinning before the joins lets commands run while both threads may still be appending. The
    // outcome is stored instead of asserted: an early return here would destroy joinable threads,
    // which ends the program, and would leave the handler installed. Two threads with 6 appends
    // each make 12 answers.
    const bool done = camera.waitForAnswers(2 * kPerThread, 20000);
    a.join();
    b.join();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(done);
    EXPECT_EQ(camera.requests().size(), 2 * kPerThread);
    QMutexLocker lock(&warningsMutex);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OnvifThreadTest, SnapshotCommandDeliversTheImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("snap.jpg"));
    QImage drawn(48, 32, QImage::Format_RGB32);
    drawn.fill(Qt::darkGreen);
    drawn.setPixel(5, 5, qRgb(255, 0, 0));
    ASSERT_TRUE(drawn.save(path, "JPEG"));
    // JPEG is lossy, so the delivered picture is compared with the file as decoded, not with the
    // drawn one. Both sides are converted to one pixel format before the comparison.
    const QImage decoded(path);
    // A plain HTTP download has no operation name, so its knob is keyed by method and path.
    camera.setKnob(QStringLiteral("GET:/snapshot.jpg"), {{"file", path}});
    QSignalSpy images(&queue, &OnvifThread::receiveImage);
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    queue.append(loginFor(camera), QStringLiteral("snapImage"), QVariantList{QStringLiteral("Profile_1")});
    ASSERT_TRUE(spinUntil([&] { return images.count() == 1; }, 10000));
    EXPECT_EQ(images.at(0).at(0).toString(), camera.deviceAddr());
    const QImage image = images.at(0).at(1).value<QImage>();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.convertToFormat(QImage::Format_ARGB32) == decoded.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(OnvifThreadTest, VideoAndImagingCommandsReturnFlatValueLists)
{
    QSignalSpy results(&queue, &OnvifThread::receiveResult);
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    queue.append(loginFor(camera), QStringLiteral("getVideoSources"));
    queue.append(loginFor(camera), QStringLiteral("getImageSetting"), QVariantList{QStringLiteral("VideoSource_1")});
    // Three commands give two results, because getServices emits none.
    ASSERT_TRUE(spinUntil([&] { return results.count() == 2; }, 10000));
    EXPECT_EQ(results.at(0).at(0).toString(), camera.deviceAddr());
    EXPECT_EQ(results.at(0).at(1).toString(), QStringLiteral("getVideoSources"));
    // Eight values per source: token, frame rate, width, height and four imaging values. The
    // second source has no imaging values and is filled up with zeros, so a reader can step
    // through the flat list in eights.
    EXPECT_EQ(results.at(0).at(2).toList(),
              (QVariantList{QStringLiteral("VideoSource_1"), 25.0, 1920, 1080, 50.0, 45.5, 60.0, 12.0,
                            QStringLiteral("VideoSource_2"), 12.5, 640, 360, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(results.at(1).at(1).toString(), QStringLiteral("getImageSetting"));
    EXPECT_EQ(results.at(1).at(2).toList(),
              (QVariantList{50.0, 45.5, 60.0, 12.0, 1.0, 100.0, 2.0, 99.0, 3.0, 98.0, 0.0, 15.0}));
    QStringList sent;
    for (const QJsonObject& r : camera.requests())
        sent << r.value(QStringLiteral("op")).toString();
    // Four requests from three commands: getImageSetting asks for the options, which hold the
    // bounds, before it asks for the current settings.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("GetServices"), QStringLiteral("GetVideoSources"),
                                 QStringLiteral("GetOptions"), QStringLiteral("GetImagingSettings")}));
}

TEST_F(OnvifThreadTest, EventCommandDeliversEventsKeyedByTheDeviceAddress)
{
    qRegisterMetaType<OnvifEventInfo>("OnvifEventInfo");
    QSignalSpy events(&queue, &OnvifThread::receiveEvent);
    queue.append(loginFor(camera), QStringLiteral("getServices"));
    queue.append(loginFor(camera), QStringLiteral("getEvent"));
    // One getEvent keeps pulling, so at least two events are awaited and more may already have
    // arrived.
    ASSERT_TRUE(spinUntil([&] { return events.count() >= 2; }, 10000));
    EXPECT_EQ(events.at(0).at(0).toString(), camera.deviceAddr());
    const OnvifEventInfo e = events.at(0).at(1).value<OnvifEventInfo>();
    EXPECT_EQ(e.dataName, QStringLiteral("IsMotion"));
    EXPECT_EQ(e.dataValue, QStringLiteral("true"));
    EXPECT_EQ(e.sourceValue, QStringLiteral("VideoSource_1"));
    // Further pulls are held, so the chain rests while the device is removed.
    camera.setKnob(QStringLiteral("PullMessages"), {{"silence", true}});
}

} // namespace
