#pragma once
// The program's workers over the real device SDK, with test cameras the
// station's own search has found and connected, and every result the
// set-up commands send back, in order.
#include "AppEvent.h"
#include "IPCEvent.h"
#include "IPCSetupWorker.h"
#include "KText.h"
#include "camera.h"
#include "import_packages.h"
#include "station_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <memory>

namespace setuptest {

using namespace ipctest;

// Every IPCEvent result and the import end, as text, in arrival order:
// "result SN 2 text", "sdinfo 0 0", "format -1", "wifidone 1", "exit",
// "popup text", "check 0 path 1", "mismatch", "imported".
class Results
{
public:
    Results()
    {
        IPCEvent *hub = IPCEvent::Instance();
        m_c << QObject::connect(hub, &IPCEvent::sig_cmdResult, [this](QString sn, int lvl, QString text) {
            add(QStringLiteral("result %1 %2 %3").arg(sn).arg(lvl).arg(text));
        });
        m_c << QObject::connect(hub, &IPCEvent::sig_sdCardInfo,
                                [this](int t, int f) { add(QStringLiteral("sdinfo %1 %2").arg(t).arg(f)); });
        m_c << QObject::connect(hub, &IPCEvent::sig_formatTFCardProgress,
                                [this](int p) { add(QStringLiteral("format %1").arg(p)); });
        m_c << QObject::connect(hub, &IPCEvent::sig_wifiSignalTestDone,
                                [this](bool ok) { add(QStringLiteral("wifidone %1").arg(int(ok))); });
        m_c << QObject::connect(hub, &IPCEvent::sig_exitTest, [this] { add(QStringLiteral("exit")); });
        m_c << QObject::connect(hub, &IPCEvent::sig_errorPopup,
                                [this](QString text) { add(QStringLiteral("popup ") + text); });
        m_c << QObject::connect(hub, &IPCEvent::sig_checkFileResult, [this](int type, QString path, bool ok) {
            add(QStringLiteral("check %1 %2 %3").arg(type).arg(path).arg(int(ok)));
        });
        m_c << QObject::connect(hub, &IPCEvent::sig_fileModelNotMatched, [this] { add(QStringLiteral("mismatch")); });
        m_c << QObject::connect(AppEvent::Instance(), &AppEvent::sig_importFileFinished,
                                [this] { add(QStringLiteral("imported")); });
    }
    ~Results()
    {
        for (const QMetaObject::Connection &c : qAsConst(m_c))
            QObject::disconnect(c);
    }
    QStringList all() const
    {
        QMutexLocker l(&m_lock);
        return m_lines;
    }
    // Every line so far but the markers of settle(); forgets them.
    QStringList take()
    {
        QMutexLocker l(&m_lock);
        QStringList out;
        for (const QString &line : qAsConst(m_lines))
            if (!line.contains(QLatin1String(kMarker)))
                out << line;
        m_lines.clear();
        return out;
    }
    bool has(const QString &line) const { return all().contains(line); }
    void clear()
    {
        QMutexLocker l(&m_lock);
        m_lines.clear();
    }

    static constexpr const char *kMarker = "--mark--";

private:
    void add(const QString &line)
    {
        QMutexLocker l(&m_lock);
        m_lines << line;
    }
    mutable QMutex m_lock;
    QStringList m_lines;
    QList<QMetaObject::Connection> m_c;
};

// What one test camera answers differently, as a knobs file's "commands".
struct CameraKind
{
    const char *address;
    const char *serial;
    std::string commands = "{}"; // JSON object: command name to its fault
};

// The station with a few test cameras, found by its search and connected.
class SetupStation : public StationTest
{
protected:
    void TearDown() override
    {
        StationTest::TearDown();
        m_cameras.clear();
    }

    // Starts the cameras, the station and its search; returns once every
    // camera is connected, with the search timer stopped again so that
    // records set by a test stay.
    void startWith(const std::vector<CameraKind> &kinds, std::vector<std::string> extra = {})
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const CameraKind &k : kinds) {
            CameraSetup s;
            s.address = k.address;
            s.serial = k.serial;
            s.user = kDevUser;
            s.password = kDevPassword;
            const std::string knobs = m_dir.filePath(QString::fromLatin1(k.serial) + ".json").toStdString();
            std::ofstream(knobs) << "{\"commands\":" << k.commands << "}";
            const std::string record = recordPath(k.serial);
            s.extra = {"--knobs", knobs, "--record", record, "--store-dir", storeDir(k.serial)};
            s.extra.insert(s.extra.end(), extra.begin(), extra.end());
            QDir().mkpath(QString::fromStdString(storeDir(k.serial)));
            auto cam = std::make_unique<Camera>(s);
            ASSERT_TRUE(cam->ready()) << k.serial;
            m_cameras.push_back(std::move(cam));
        }
        startStation();
        invokeSearch("doStartSrchTimer");
        for (const CameraKind &k : kinds)
            ASSERT_TRUE(waitConnected(k.serial)) << k.serial << "\n" << log.all().toStdString();
        invokeSearch("doStopSrchTimer");
        // The stop has run once a queued call behind it has.
        std::atomic<bool> passed{false};
        QMetaObject::invokeMethod(IPCSearchWorker::Instance(), [&] { passed = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return passed.load(); }, 5000));
    }

    std::string recordPath(const char *serial) { return m_dir.filePath(QString::fromLatin1(serial) + ".jsonl").toStdString(); }
    std::string storeDir(const char *serial) { return m_dir.filePath(QString::fromLatin1(serial) + "-store").toStdString(); }

    // Command numbers the camera took, in order, from its record.
    QList<quint32> taken(const char *serial)
    {
        return ipctest::recordedCommandWords(recordPath(serial));
    }
    // The payload text of the last request of that command number.
    QByteArray lastPayload(const char *serial, quint32 cmd)
    {
        QByteArray payload;
        std::ifstream in(recordPath(serial));
        std::string line;
        const std::string want = "\"cmd\":" + std::to_string(cmd) + ",";
        while (std::getline(in, line)) {
            if (line.find(want) == std::string::npos)
                continue;
            const size_t at = line.find("\"payload\":\"");
            const size_t end = line.find('"', at + 11);
            payload = QByteArray::fromHex(QByteArray::fromStdString(line.substr(at + 11, end - at - 11)));
        }
        return payload;
    }

    // Sends a set-up command as the window does.
    static void send(SetupCommand cmd, const QVariant &v1, const QVariant &v2 = QVariant(),
                     const QVariant &v3 = QVariant())
    {
        emit IPCEvent::Instance()->sig_sendCommand2(cmd, v1, v2, v3);
    }
    // Sends a marker line behind everything sent so far and waits for it:
    // every command before it has then run and reported.
    bool settle(int ms = 20000)
    {
        const QString mark = QStringLiteral("%1 %2").arg(QLatin1String(Results::kMarker)).arg(++m_marks);
        send(CMD_PRINT_TEST_LOG, QStringLiteral("MARK"), mark);
        return waitUntil([&] { return results.all().contains(QStringLiteral("result MARK 0 ") + mark); }, ms);
    }
    // Runs one command to its end and gives what it reported.
    QStringList run(SetupCommand cmd, const QVariant &v1, const QVariant &v2 = QVariant(),
                    const QVariant &v3 = QVariant())
    {
        results.clear();
        log.clear();
        send(cmd, v1, v2, v3);
        EXPECT_TRUE(settle());
        return results.take();
    }
    // A registered camera object without a camera behind it.
    IPCHelper::Device recordOnly(const QString &serial, const std::function<void(KDevSrchUserData &)> &fill)
    {
        KDevSrchUserData r;
        kSetText(r.SerialNo, serial);
        kSetText(r.Address, "127.0.0.99");
        r.NetProtocolSet = 0x80;
        r.CmdProto = KPROTO_VUKC;
        fill(r);
        IPCHelper::Device d(new KNetDevice(KLanP2PCmdProto(r.CmdProto), 1, 2));
        d->setUserData(r);
        IPCHelper::addDevice(serial, d);
        return d;
    }

    // A file of the test's own folder with these bytes; its path.
    QString testFile(const char *name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        EXPECT_TRUE(writeFile(path, bytes)) << name;
        return path;
    }
    static QVariant importPara(bool config, bool custom, const QString &configFile, const QString &customFile)
    {
        return QVariant::fromValue(ImportFilePara{config, custom, configFile, customFile});
    }

    Results results;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Camera>> m_cameras;
    int m_marks = 0;
};

// A fault that refuses a command with a camera result code.
inline std::string refused(std::initializer_list<const char *> names)
{
    std::string out = "{";
    for (const char *n : names) {
        if (out.size() > 1)
            out += ",";
        out += "\"" + std::string(n) + "\":{\"result\":137}";
    }
    return out + "}";
}

} // namespace setuptest
