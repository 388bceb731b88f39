/*
 * Checks how OnvifManager lives on its own thread: its slots are called by name from the test's
 * thread, and a probe queued to the manager tells which thread ran it. Calls queued before start()
 * or after stop() wait until the thread runs, so the order of start, call and stop decides each
 * result. The last test pins the names, signatures and order of the methods that such calls look
 * up at run time.
 */
#include "OnvifManager.h"
#include "OnvifSearch.h"
#include "onvif_wait.h"

#include <QMetaMethod>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// The thread on which `m`'s slots run, or null when they do not run within a second.
QThread* slotThread(OnvifManager* m)
{
    struct Probe {
        QSemaphore done;
        QThread* where = nullptr;
    };
    // Shared: a call that times out may still run after a later restart.
    auto probe = std::make_shared<Probe>();
    // The semaphore also orders the two threads: `where` is read only after the release that
    // follows its write.
    QMetaObject::invokeMethod(m, [probe] {
        probe->where = QThread::currentThread();
        probe->done.release();
    }, Qt::QueuedConnection);
    return probe->done.tryAcquire(1, 1000) ? probe->where : nullptr;
}

// Blocks until the slot has run, so the manager must be started and the caller must not be on its
// thread; otherwise the wait never ends. Calls queued earlier by the same caller run first.
bool searchResult(OnvifManager* m)
{
    bool result = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(m, "doSearch", Qt::BlockingQueuedConnection,
                                          Q_RETURN_ARG(bool, result)));
    return result;
}

} // namespace

TEST(OnvifManager, CreatedOnOneThreadStartedFromAnotherRunsOnItsOwn)
{
    std::unique_ptr<OnvifManager> m;
    QThread* creator = nullptr;
    // The creating thread has ended before start() is called, so the manager cannot depend on that
    // thread's event loop.
    std::thread([&] {
        m.reset(new OnvifManager(nullptr));
        creator = QThread::currentThread();
    }).join();
    ASSERT_TRUE(m);

    // A call queued before start waits for the thread.
    ASSERT_TRUE(QMetaObject::invokeMethod(m.get(), "doAddLocalIP", Qt::QueuedConnection, Q_ARG(QString, "1.2.3.999")));
    ASSERT_TRUE(m->start());
    ASSERT_TRUE(m->start()) << "a second start changes nothing";
    QThread* own = slotThread(m.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, m->thread());
    EXPECT_NE(own, QThread::currentThread());
    EXPECT_NE(own, creator);

    EXPECT_FALSE(searchResult(m.get())) << "an address that is not dotted IPv4 fails its search";
    QMetaObject::invokeMethod(m.get(), "doRemoveLocalIP", Qt::QueuedConnection, Q_ARG(QString, "1.2.3.999"));
    QMetaObject::invokeMethod(m.get(), "doRemoveLocalIP", Qt::QueuedConnection, Q_ARG(QString, "never.added"));
    EXPECT_TRUE(searchResult(m.get())) << "no address: nothing to fail";
    // A misspelt name compiles and only shows up as false at run time.
    EXPECT_FALSE(QMetaObject::invokeMethod(m.get(), "doNoSuchSlot", Qt::QueuedConnection));

    m->stop();
    EXPECT_EQ(slotThread(m.get()), nullptr) << "stopped: queued calls wait";
    ASSERT_TRUE(m->start());
    EXPECT_EQ(slotThread(m.get()), own) << "restarts on the same thread";
    EXPECT_TRUE(searchResult(m.get())) << "the searches were dropped when the thread ended";
    m.reset(); // the destructor stops the running thread
}

TEST(OnvifManager, StopWithoutStartReturnsAtOnce)
{
    OnvifManager m;
    m.stop();
    EXPECT_EQ(slotThread(&m), nullptr);
}

TEST(OnvifManager, InstanceIsOneManagerAcrossThreads)
{
    OnvifManager* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&seen, i] { seen[i] = OnvifManager::Instance(); });
    for (auto& t : threads)
        t.join();
    for (OnvifManager* m : seen)
        EXPECT_EQ(m, OnvifManager::Instance());
    // Queued signals find their argument types by name, so the name has to lead to the same type
    // id.
    EXPECT_EQ(QMetaType::type("OnvifDeviceInfo"), qMetaTypeId<OnvifDeviceInfo>());
}

TEST(OnvifManager, MethodsCalledByNameKeepTheirSignaturesAndOrder)
{
    // Starting at methodOffset() leaves out what QObject itself declares, so only the class's own
    // signals and slots are compared.
    const auto signatures = [](const QMetaObject& mo) {
        QStringList out;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            out << QString::fromLatin1(mo.method(i).methodSignature());
        return out;
    };
    EXPECT_EQ(signatures(OnvifManager::staticMetaObject),
              QStringList({"sig_deviceSearched(OnvifDeviceInfo)", "doAddLocalIP(QString)",
                           "doRemoveLocalIP(QString)", "doSearch()", "doFinished()",
                           "onReceiveDevice(OnvifDeviceInfo)"}));
    EXPECT_EQ(signatures(OnvifSearch::staticMetaObject),
              QStringList({"sendData(QByteArray)", "receiveData(QByteArray)", "receiveInfo(QString)",
                           "receiveError(QString)", "receiveDevice(OnvifDeviceInfo)", "sendData()",
                           "writeData(QString)", "readData(QString)", "readData()", "checkData()",
                           "checkData(QByteArray,QString)", "checkExist(QString)"}));
}
