// The command hubs and the two command workers' dispatch: order, threads,
// argument types and the end of the flow.
#include "IPCDaemonWorker.h"
#include "IPCEvent.h"
#include "IPCSetupWorker.h"
#include "IPCWorker.h"
#include "ipc_test_support.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace {

// What the scripted handlers saw, from whichever thread ran them.
struct Record
{
    // Guards every field below, since handlers write from worker threads while the test reads from
    // its own.
    QMutex lock;
    // Woken by each take() and by the test's release of the slow handler, so a waiter has to check
    // its own condition again after waking.
    QWaitCondition changed;
    QStringList order;
    // Keyed by handler name, so a second run under the same name overwrites the thread and
    // arguments, while order keeps both entries.
    QHash<QString, QThread *> threads;
    QHash<QString, QVariantList> args;
    bool slowReleased = false;

    void take(const QString &name, const QVariant &a, const QVariant &b, const QVariant &c)
    {
        QMutexLocker l(&lock);
        order << name;
        threads.insert(name, QThread::currentThread());
        args.insert(name, {a, b, c});
        changed.wakeAll();
    }
    // Returns a copy made under the lock, so the caller can compare it while handlers go on
    // appending.
    QStringList taken()
    {
        QMutexLocker l(&lock);
        return order;
    }
};

// The handler holds the record by reference and the name by value: the record must outlive every
// run of the handler, the name need not.
IPCWorkerBase::Handler recorder(Record &r, const QString &name)
{
    return [&r, name](const QVariant &a, const QVariant &b, const QVariant &c) {
        r.take(name, a, b, c);
        return 0;
    };
}

// Swaps real handlers for scripted ones in the workers' tables and drives them through the hub
// signals. A fresh fixture, and so an empty record, is made for each test.
class HubsTest : public ::testing::Test
{
protected:
    // The order matters: first no new commands, then no running ones, and only then are the
    // handlers put back. A handler still running after this would write into a record that is
    // about to be destroyed.
    void TearDown() override
    {
        IPCWorker::Instance()->stop();
        IPCDaemonWorker::Instance()->waitForDone();
        for (const Replaced &r : replaced)
            r.worker->setHandler(r.cmd, r.old);
    }

    // Puts a scripted handler in a worker's table until the test ends.
    void replace(IPCWorkerBase *worker, int cmd, const IPCWorkerBase::Handler &handler)
    {
        // Newest first, so that TearDown undoes replacements in reverse. If one command is
        // replaced twice, the first scripted handler is put back and then the original, which
        // stays.
        replaced.push_front({worker, cmd, worker->handlerOf(cmd)});
        worker->setHandler(cmd, handler);
    }
    void replace(IPCWorkerBase *worker, int cmd, const char *name)
    {
        replace(worker, cmd, recorder(rec, QLatin1String(name)));
    }

    // Takes a plain int and casts it, so a test can also send values that name no command.
    void emitSetup(int cmd, const QVariant &a = QVariant(), const QVariant &b = QVariant(),
                   const QVariant &c = QVariant())
    {
        emit IPCEvent::Instance()->sig_sendCommand2(SetupCommand(cmd), a, b, c);
    }
    void emitDaemon(int cmd, const QVariant &a = QVariant(), const QVariant &b = QVariant(),
                    const QVariant &c = QVariant())
    {
        emit IPCEvent::Instance()->sig_sendCommand(DaemonCommand(cmd), a, b, c);
    }
    // Counts all runs since the test began, not those since the last call. The wait runs the GUI
    // thread's events, which commands queued to that thread need in order to get through.
    bool waitFor(int n)
    {
        return ipctest::waitUntil([&] { return rec.taken().size() >= n; }, 5000);
    }

    struct Replaced
    {
        IPCWorkerBase *worker;
        int cmd;
        IPCWorkerBase::Handler old;
    };
    QList<Replaced> replaced;
    Record rec;
    ipctest::LogLines log;
};

TEST_F(HubsTest, SetupCommandsRunInEmissionOrderWhileConnectionCommandsRun)
{
    IPCSetupWorker *setup = IPCSetupWorker::Instance();
    // The first command blocks the set-up thread until the test lets it go.
    replace(setup, CMD_SYNC_TIME, [this](const QVariant &a, const QVariant &b, const QVariant &c) {
        // Recorded before the lock is taken below: take() locks the same non-recursive mutex and
        // would deadlock inside it.
        rec.take(QStringLiteral("slow"), a, b, c);
        QMutexLocker l(&rec.lock);
        // The wait gives up the mutex while it sleeps, so the connection handler can record
        // meanwhile. That record wakes this thread too, hence the loop on slowReleased.
        while (!rec.slowReleased)
            rec.changed.wait(&rec.lock);
        return 0;
    });
    replace(setup, CMD_FULL_RECOVERY, "second");
    replace(setup, CMD_FORMAT_TFCARD, "third");
    replace(IPCDaemonWorker::Instance(), CMD_DISCONNECT, "connection");
    IPCWorker::Instance()->start();

    emitSetup(CMD_SYNC_TIME, "SN1");
    emitSetup(CMD_FULL_RECOVERY, "SN1");
    emitSetup(CMD_FORMAT_TFCARD, "SN1");
    // The slow handler must be running before the connection command is sent; otherwise either
    // could be recorded first.
    ASSERT_TRUE(waitFor(1));
    emitDaemon(CMD_DISCONNECT, "SN1");
    ASSERT_TRUE(waitFor(2));
    // The connection command ran although the set-up thread is still busy.
    EXPECT_EQ(rec.taken(), QStringList({"slow", "connection"}));
    {
        // The inner scope frees the mutex before waitFor(4), whose taken() locks it again.
        QMutexLocker l(&rec.lock);
        rec.slowReleased = true;
        rec.changed.wakeAll();
    }
    ASSERT_TRUE(waitFor(4));
    EXPECT_EQ(rec.taken(), QStringList({"slow", "connection", "second", "third"}));
    QThread *setupThread = IPCWorker::Instance()->setupThread();
    EXPECT_EQ(rec.threads.value("slow"), setupThread);
    EXPECT_EQ(rec.threads.value("third"), setupThread);
    EXPECT_NE(rec.threads.value("connection"), setupThread);
    EXPECT_NE(rec.threads.value("connection"), QThread::currentThread());
}

TEST_F(HubsTest, NothingReachesAWorkerAfterStop)
{
    replace(IPCSetupWorker::Instance(), CMD_SYNC_TIME, "setup");
    replace(IPCDaemonWorker::Instance(), CMD_CONNECT, "daemon");
    IPCWorker::Instance()->start();
    emitSetup(CMD_SYNC_TIME, "before");
    emitDaemon(CMD_CONNECT, "before");
    ASSERT_TRUE(waitFor(2));

    // A connection command already queued to the GUI thread when the flow
    // stops is dropped too.
    emitDaemon(CMD_CONNECT, "queued");
    ASSERT_TRUE(IPCWorker::Instance()->stop());
    emitSetup(CMD_SYNC_TIME, "after");
    emitDaemon(CMD_CONNECT, "after");
    // Delivers whatever is still queued to this thread, so a command that slipped past the stop
    // would show up in the count below, which allows only the two sent before it.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(IPCDaemonWorker::Instance()->waitForDone(5000));
    EXPECT_EQ(rec.taken().size(), 2);
    EXPECT_FALSE(IPCWorker::Instance()->setupThread()->isRunning());
}

TEST_F(HubsTest, UnknownCommandValuesAreIgnored)
{
    replace(IPCSetupWorker::Instance(), CMD_PRINT_TEST_LOG, "setup");
    replace(IPCDaemonWorker::Instance(), CMD_REOPEN_STREAM, "daemon");
    IPCWorker::Instance()->start();
    for (int v : {-1, 21, 99})
        emitSetup(v, "SN");
    for (int v : {-1, 8, 1000})
        emitDaemon(v, "SN");
    // A known command follows the unknown ones on each hub. Set-up commands run in emission order,
    // so once this one is recorded the unknown set-up values have been dealt with.
    emitSetup(CMD_PRINT_TEST_LOG, "SN");
    emitDaemon(CMD_REOPEN_STREAM, "SN");
    ASSERT_TRUE(waitFor(2));
    ASSERT_TRUE(IPCWorker::Instance()->stop());
    ASSERT_TRUE(IPCDaemonWorker::Instance()->waitForDone(5000));
    QStringList order = rec.taken();
    // The two commands run on different threads, so their order is not fixed; sorting makes the
    // comparison independent of it.
    order.sort();
    EXPECT_EQ(order, QStringList({"daemon", "setup"}));
    EXPECT_TRUE(log.lines().isEmpty()) << log.all().toStdString();
}

TEST_F(HubsTest, EveryArgumentTypeCrossesAQueuedConnectionIntact)
{
    IPCSetupWorker *setup = IPCSetupWorker::Instance();
    replace(setup, CMD_PTZ_CONTROL, "ptz");
    replace(setup, CMD_CHECK_DEV_TYPE, "type");
    replace(setup, CMD_TEST_WIFI_SIGNAL, "wifi");
    replace(setup, CMD_TEST_4G_SIGNAL, "4g");
    replace(setup, CMD_CHECK_IMPORT_FILE, "import");
    replace(setup, CMD_RESET_CONN_PARAM, "login");
    replace(IPCDaemonWorker::Instance(), CMD_OPEN_STREAM, "stream");
    replace(IPCDaemonWorker::Instance(), CMD_LAN_SET_FACTORY_TEST, "mode");
    replace(IPCDaemonWorker::Instance(), CMD_DELETE_IPC, "park");
    IPCWorker::Instance()->start();

    DevPtzPara ptz;
    ptz.cmd = KPTZ_PRESET_CALL;
    ptz.speed = 128;
    ptz.value = 7;
    KWifiData wifi;
    wifi.Quality = 60;
    wifi.Signal = -55;
    wifi.Noise = -90;
    K4GSignal cell;
    cell.Signal = -86;
    cell.Noise = -100;
    ImportFilePara files;
    files.importConfig = true;
    // A space and non-ASCII characters, so a lossy text conversion on the way would change the
    // path.
    files.configFile = QStringLiteral("/tmp/配置 1.bin");
    files.customFile = QStringLiteral("/tmp/custom.bin");

    emitSetup(CMD_PTZ_CONTROL, "SN-A", QVariant::fromValue(ptz));
    emitSetup(CMD_CHECK_DEV_TYPE, "SN-A", QVariant::fromValue(IPCNetSupport::LAN_4G));
    emitSetup(CMD_TEST_WIFI_SIGNAL, "SN-A", QVariant::fromValue(wifi));
    emitSetup(CMD_TEST_4G_SIGNAL, "SN-A", QVariant::fromValue(cell));
    // The only command here without a serial number: the struct is the first argument, so it is
    // read back at index 0 instead of 1.
    emitSetup(CMD_CHECK_IMPORT_FILE, QVariant::fromValue(files));
    emitSetup(CMD_RESET_CONN_PARAM, "SN-A", QStringLiteral("user"), QStringLiteral("pass word"));
    emitDaemon(CMD_OPEN_STREAM, "SN-B", 2, 1);
    emitDaemon(CMD_LAN_SET_FACTORY_TEST, "SN-B", true);
    // Wider than 32 bits: cut to 32 it would arrive as 0x23456789 and fail the comparison below.
    emitDaemon(CMD_DELETE_IPC, "SN-B", quint64(0x123456789ull));
    ASSERT_TRUE(waitFor(9));

    // Read without the lock: all nine commands sent have been recorded by now, so no handler is
    // left to write.
    const DevPtzPara p = rec.args["ptz"][1].value<DevPtzPara>();
    EXPECT_EQ(p.cmd, int(KPTZ_PRESET_CALL));
    EXPECT_EQ(p.speed, 128);
    EXPECT_EQ(p.value, 7);
    EXPECT_EQ(rec.args["ptz"][0].toString(), QStringLiteral("SN-A"));
    EXPECT_EQ(rec.args["type"][1].value<IPCNetSupport>(), IPCNetSupport::LAN_4G);
    const KWifiData w = rec.args["wifi"][1].value<KWifiData>();
    EXPECT_EQ(w.Quality, 60);
    EXPECT_EQ(w.Signal, -55);
    EXPECT_EQ(w.Noise, -90);
    const K4GSignal g = rec.args["4g"][1].value<K4GSignal>();
    // Never assigned above, so this relies on a default-constructed value holding 0.
    EXPECT_EQ(g.Reserved, 0);
    EXPECT_EQ(g.Signal, -86);
    EXPECT_EQ(g.Noise, -100);
    const ImportFilePara f = rec.args["import"][0].value<ImportFilePara>();
    EXPECT_TRUE(f.importConfig);
    // Left unset although customFile is filled in: the flag and the path travel independently.
    EXPECT_FALSE(f.importCustom);
    EXPECT_EQ(f.configFile, files.configFile);
    EXPECT_EQ(f.customFile, files.customFile);
    EXPECT_EQ(rec.args["login"][2].toString(), QStringLiteral("pass word"));
    EXPECT_EQ(rec.args["stream"][1].toInt(), 2);
    EXPECT_EQ(rec.args["stream"][2].toInt(), 1);
    // Sent as a bool; the variant converts true to 1.
    EXPECT_EQ(rec.args["mode"][1].toInt(), 1);
    EXPECT_EQ(rec.args["park"][1].toULongLong(), 0x123456789ull);
    // An argument left out of the emission arrives as an invalid variant, which a handler can tell
    // from 0 or an empty string.
    EXPECT_FALSE(rec.args["park"][2].isValid());
    // The command types travel under their own names.
    for (const char *name : {"DaemonCommand", "SetupCommand", "DevPtzPara", "IPCNetSupport", "KWifiData", "K4GSignal",
                             "ImportFilePara"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}

} // namespace
