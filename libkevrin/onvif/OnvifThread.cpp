/*
 * Turns commands appended from other threads into calls made one at a time on the thread that owns
 * the object. append() fills three parallel lists, run() posts work() to the owner's event loop
 * while no command is busy, and work() takes one entry, finds its device and hands both to
 * runCommand(). Answers leave as signals, so nothing is returned to the caller of append(). The
 * queue lists and the device list have separate mutexes, and neither is held while a device
 * command runs.
 */
#include "OnvifThread.h"

#include "Logger.h"

#include <QDateTime>

LOGGING_CATEGORY("kevrin")

std::mutex OnvifThread::listMutex;
QList<OnvifDevice*> OnvifThread::deviceList;
QScopedPointer<OnvifThread> OnvifThread::self;

// The first caller's thread becomes the owner, because a QObject belongs to the thread that
// constructs it. That thread's event loop later delivers work(), so the first call decides where
// the commands run.
OnvifThread* OnvifThread::Instance()
{
    static std::mutex instanceMutex;
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (self.isNull())
        self.reset(new OnvifThread(nullptr));
    return self.data();
}

OnvifThread::OnvifThread(QObject* parent)
    : QThread(parent)
{
    // Queued signal delivery copies arguments by their registered type name; without these lines
    // the records could not cross threads.
    qRegisterMetaType<OnvifDeviceData>("OnvifDeviceData");
    qRegisterMetaType<OnvifEventInfo>("OnvifEventInfo");
}

OnvifThread::~OnvifThread()
{
    // The flag must be set before wait(), since run() loops until it sees it.
    stopped = true;
    wait();
    // Every run has released runMutex: its work is ordered before the object
    // goes, also for race checkers that do not see QThread's own join.
    std::lock_guard<std::mutex> ended(runMutex);
}

void OnvifThread::stop()
{
    // Only raises the flag: the pacing loop sees it after its current sleep of 100 ms, and a
    // command already running is not interrupted.
    stopped = true;
}

void OnvifThread::run()
{
    std::lock_guard<std::mutex> inRun(runMutex);
    // A stop asked before the start ends the run at once.
    while (!stopped) {
        // The object lives on the owning thread while this line runs on the pacing thread, so the
        // call is queued there, not made here. busy is set only once work() starts, so several
        // calls may be waiting; each takes one entry or finds the queue empty.
        if (!busy)
            QMetaObject::invokeMethod(this, "work");
        QThread::msleep(100);
    }
    // Cleared at the end, not at the start, so that an early stop is not lost and a later start()
    // can run again.
    stopped = false;
    busy = false;
}

void OnvifThread::append(const OnvifDeviceData& deviceData, const QString& cmd, const QVariant& data)
{
    // The device itself is found or made by work() on the owning thread.
    std::lock_guard<std::mutex> lock(mutex);
    // The same index in the three lists is one command, so all three grow under one lock.
    // Duplicates are kept and run in order.
    queueDevices.append(deviceData);
    queueCmds.append(cmd);
    queueData.append(data);
}

OnvifDevice* OnvifThread::getDevice(const OnvifDeviceData& deviceData)
{
    // thread() is the thread this object belongs to, not the pacing thread it represents, so a
    // call from run() would be refused too.
    if (QThread::currentThread() != thread()) {
        LOG_WARNING("(onvthr) device asked for outside the ONVIF thread");
        return nullptr;
    }
    OnvifDevice* device = nullptr;
    {
        // Search and insertion share one lock, so an address cannot get two devices.
        std::lock_guard<std::mutex> lock(listMutex);
        for (OnvifDevice* d : qAsConst(deviceList)) {
            if (d->getOnvifAddr() == deviceData.onvifAddr) {
                device = d;
                break;
            }
        }
        if (!device) {
            // Created without a parent: the list holds the device until remove() takes it out.
            device = new OnvifDevice(nullptr);
            deviceList.append(device);
        }
    }
    device->setDeviceData(deviceData);
    return device;
}

void OnvifThread::work()
{
    // A command may spin a nested event loop that delivers another work(); a plain bool is enough
    // because only the owning thread touches it.
    if (running)
        return;
    running = true;
    busy = true;
    OnvifDeviceData deviceData;
    QString cmd;
    QVariant data;
    bool taken = false;
    {
        // Locked just for taking the entry, so append() never waits for a device to answer.
        std::lock_guard<std::mutex> lock(mutex);
        if (!queueCmds.isEmpty()) {
            deviceData = queueDevices.takeFirst();
            cmd = queueCmds.takeFirst();
            data = queueData.takeFirst();
            taken = true;
        }
    }
    if (taken) {
        // Tested before getDevice(), which would otherwise create a device just to remove it.
        if (cmd == QLatin1String("remove")) {
            remove(deviceData.onvifAddr);
        } else if (OnvifDevice* device = getDevice(deviceData)) {
            // Connected exactly once however often the device is queued.
            disconnect(device, SIGNAL(receiveEvent(QString, OnvifEventInfo)), this,
                       SIGNAL(receiveEvent(QString, OnvifEventInfo)));
            connect(device, SIGNAL(receiveEvent(QString, OnvifEventInfo)), this,
                    SIGNAL(receiveEvent(QString, OnvifEventInfo)));
            // Without data the QVariant is invalid and toList() gives an empty list, which
            // runCommand() reads as an empty token and zeros.
            runCommand(device, cmd, data.toList());
        }
    }
    running = false;
    busy = false;
}

void OnvifThread::remove(const QString& onvifAddr)
{
    OnvifDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        for (int i = 0; i < deviceList.size(); ++i) {
            if (deviceList.at(i)->getOnvifAddr() == onvifAddr) {
                device = deviceList.takeAt(i);
                break;
            }
        }
    }
    // Entries queued behind "remove" were meant for the device that goes now.
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Runs backwards so that a removal does not shift entries still to be visited. With
        // matches at 1 and 2, a forward loop would remove 1, move the other into its place and
        // step past it.
        for (int i = queueDevices.size() - 1; i >= 0; --i) {
            if (queueDevices.at(i).onvifAddr == onvifAddr) {
                queueDevices.removeAt(i);
                queueCmds.removeAt(i);
                queueData.removeAt(i);
            }
        }
    }
    // Already out of the list, so a later command for this address makes a new device. Deletion
    // waits for the event loop, letting calls of the device still on the stack return first.
    if (device)
        device->deleteLater();
}

void OnvifThread::runCommand(OnvifDevice* device, const QString& cmd, const QVariantList& args)
{
    const QString url = device->getOnvifAddr();
    // value() gives an invalid QVariant past the end, so a missing argument becomes an empty
    // token.
    const QString token = args.value(0).toString();
    if (cmd == QLatin1String("systemReboot")) {
        device->systemReboot();
    } else if (cmd == QLatin1String("setDateTime")) {
        device->setDateTime(QDateTime::currentDateTime().toUTC(), false);
    } else if (cmd == QLatin1String("getServices")) {
        device->getServices();
        // Capabilities are a second source, asked only when the services left the media or PTZ
        // address empty.
        if (device->getMediaAddr().isEmpty() || device->getPtzAddr().isEmpty())
            device->getCapabilities();
    } else if (cmd == QLatin1String("getEvent")) {
        device->getEvent(QStringLiteral("PT600S"));
    } else if (cmd == QLatin1String("snapImage")) {
        emit receiveImage(url, device->snapImage(token));
    } else if (cmd == QLatin1String("getVideoSources")) {
        QVariantList list;
        // Flat list with eight entries per source: source i starts at 8 * i, so the height of the
        // second one is at 8 + 3 = 11.
        for (const OnvifVideoSource& s : device->getVideoSources())
            list << s.token << s.framerate << s.width << s.height << s.brightness << s.colorSaturation
                 << s.contrast << s.sharpness;
        emit receiveResult(url, cmd, list);
    } else if (cmd == QLatin1String("getImageSetting")) {
        OnvifImageSetting s;
        // Upper limits reported when getImageOption() does not replace them.
        s.brightnessMax = s.colorSaturationMax = s.contrastMax = s.sharpnessMax = 255;
        device->getImageOption(token, s);
        device->getImageSetting(token, s);
        // Receivers read by position: the four values at 0 to 3, then minimum and maximum pairs
        // from 4 to 11.
        const QVariantList list = {s.brightness,      s.colorSaturation,    s.contrast,
                                   s.sharpness,       s.brightnessMin,      s.brightnessMax,
                                   s.colorSaturationMin, s.colorSaturationMax, s.contrastMin,
                                   s.contrastMax,     s.sharpnessMin,       s.sharpnessMax};
        emit receiveResult(url, cmd, list);
    } else if (cmd == QLatin1String("setImageSetting")) {
        OnvifImageSetting s;
        // Argument 0 is the token, so the values start at 1; a missing one is sent as 0.
        s.brightness = args.value(1).toInt();
        s.colorSaturation = args.value(2).toInt();
        s.contrast = args.value(3).toInt();
        s.sharpness = args.value(4).toInt();
        s.brightnessMax = s.colorSaturationMax = s.contrastMax = s.sharpnessMax = 255;
        device->setImageSetting(token, s);
    }
    // Any other command only leaves the queue.
}
