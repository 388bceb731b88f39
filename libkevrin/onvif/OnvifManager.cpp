#include "OnvifManager.h"
#include "OnvifSearch.h"

#include <QMutex>
#include <QMutexLocker>

QScopedPointer<OnvifManager> OnvifManager::self;

OnvifManager* OnvifManager::Instance()
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    if (self.isNull())
        self.reset(new OnvifManager(nullptr));
    return self.data();
}

OnvifManager::OnvifManager(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<OnvifDeviceInfo>("OnvifDeviceInfo");
    // The manager belongs to its own thread from the start, so that start()
    // works from any thread and queued calls made before start() wait for it.
    if (!parent)
        moveToThread(&workThread);
    // Emitted on workThread itself, where a parentless manager lives: runs there directly.
    connect(&workThread, &QThread::finished, this, &OnvifManager::doFinished, Qt::UniqueConnection);
}

OnvifManager::~OnvifManager()
{
    stop();
    searches.clear();
}

bool OnvifManager::start()
{
    if (!workThread.isRunning())
        workThread.start(QThread::InheritPriority);
    return true;
}

void OnvifManager::stop()
{
    if (!workThread.isRunning())
        return;
    workThread.quit();
    // From its own thread the loop can only be told to end.
    if (QThread::currentThread() != &workThread)
        workThread.wait();
}

void OnvifManager::doAddLocalIP(const QString& ip)
{
    if (searches.contains(ip))
        return;
    QSharedPointer<OnvifSearch> search(new OnvifSearch(nullptr));
    searches.insert(ip, search);
    connect(search.data(), &OnvifSearch::receiveDevice, this, &OnvifManager::onReceiveDevice,
            Qt::UniqueConnection);
}

void OnvifManager::doRemoveLocalIP(const QString& ip)
{
    searches.remove(ip);
}

bool OnvifManager::doSearch()
{
    reported.clear();
    bool all = true;
    for (auto it = searches.begin(); it != searches.end(); ++it)
        all = it.value()->search(it.key(), QString(), false) && all;
    return all;
}

void OnvifManager::doFinished()
{
    searches.clear();
    reported.clear();
}

void OnvifManager::onReceiveDevice(const OnvifDeviceInfo& deviceInfo)
{
    if (reported.contains(deviceInfo.onvifAddr))
        return;
    OnvifDeviceInfo copy = deviceInfo;
    copy.serialNumber = copy.onvifAddr;
    reported.append(copy.onvifAddr);
    emit sig_deviceSearched(copy);
}
