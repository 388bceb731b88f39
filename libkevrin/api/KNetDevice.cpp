// The handle's life and every member that forwards to the device object.
#include "KNetDevice.h"

#include "DORCDeviceImpl.h"
#include "KNetSdkImpl.h"
#include "OnvifDeviceImpl.h"
#include "PackageFiles.h"
#include "VUKCDeviceImpl.h"

namespace {

// Picks the driver class for a command protocol. Every value but the two named ones ends in
// OnvifDeviceImpl, so the result is never null, and a new protocol without a case of its own would
// be driven as ONVIF. The caller owns the raw pointer and has to put it into a shared pointer at
// once.
DeviceAbstract *newDevice(KLanP2PCmdProto proto, int channelCount, int streamCount)
{
    switch (proto) {
    case KPROTO_DORC:
        return new DORCDeviceImpl(channelCount, streamCount);
    case KPROTO_VUKC:
        return new VUKCDeviceImpl(channelCount, streamCount);
    default:
        return new OnvifDeviceImpl(channelCount, streamCount);
    }
}

// The registry key of a device: its address as the drivers hand it to their
// libraries.
void *keyOf(const QSharedPointer<DeviceAbstract> &device) { return static_cast<void *>(device.data()); }

// Drops one handle's share; the last handle takes the registry entry with it.
void dropHandle(const QSharedPointer<DeviceAbstract> &device)
{
    // dropHandle() has to run on every call because it lowers the count; the registry entry goes
    // only at 0. With two handles, the first drop leaves 1 and keeps the entry, the second removes
    // it. Handles are counted apart from the shared pointer's references because the registry is
    // handed such a reference too.
    if (device && device->dropHandle() == 0)
        KNetSdkImpl::Instance()->unregisterDevice(keyOf(device));
}

} // namespace

// The shared pointer arms the object's shared-from-this part, so the
// registry's reference shares this handle's count.
KNetDevice::KNetDevice(KLanP2PCmdProto proto, int channelCount, int streamCount)
    : implementation(newDevice(proto, channelCount, streamCount)), protocol(proto)
{
    // Pairs with the drop in the destructor. Counting comes before registering, so the entry never
    // appears for a device without a counted handle.
    implementation->addHandle();
    KNetSdkImpl::Instance()->registerDevice(keyOf(implementation), implementation->sharedFromThis());
}

KNetDevice::KNetDevice(const KNetDevice &other) : implementation(other.implementation), protocol(other.protocol)
{
    // A copy shares the device object and therefore its registry key, the object's address, so it
    // is counted but not registered again. Without the count, the first copy destroyed would
    // remove the entry while other handles still use the device.
    implementation->addHandle();
}

KNetDevice &KNetDevice::operator=(const KNetDevice &other)
{
    QSharedPointer<DeviceAbstract> taken = other.implementation;
    // The new share is taken before the old one is dropped, which keeps self-assignment working: a
    // lone handle assigned to itself counts 1, 2, 1. The other way round it would reach 0 and
    // unregister a device still in use.
    taken->addHandle();
    // The member still refers to the old device here, so that object outlives its own removal from
    // the registry; the next line lets go of it.
    dropHandle(implementation);
    implementation = taken;
    protocol = other.protocol;
    return *this;
}

// The shared pointer member is released only after this body, so the device object still exists
// while its entry is removed.
KNetDevice::~KNetDevice() { dropHandle(implementation); }

QStringList KNetDevice::getRtspUrls() { return implementation->getRtspUrls(); }
// The timeout is in seconds, while readFrame() takes milliseconds. Despite its name, the second
// argument is handed on to the device class.
KRetError KNetDevice::connect(int timeoutSec, int unused) { return implementation->connect(timeoutSec, unused); }
// Acts on the device object that all copies of this handle share, so it concerns every one of
// them.
void KNetDevice::disconnect() { implementation->disconnect(); }
bool KNetDevice::isConnectable() { return implementation->isConnectable(); }

KRetError KNetDevice::enableMediaTransmit(int channel, int stream, bool enable)
{
    return implementation->enableMediaTransmit(channel, stream, enable);
}

KRetError KNetDevice::requestVideoIFrame(int channel, int stream)
{
    return implementation->requestVideoIFrame(channel, stream);
}

KRetError KNetDevice::startTalk(int channel) { return implementation->startTalk(channel); }
KRetError KNetDevice::stopTalk(int channel) { return implementation->stopTalk(channel); }

KRetError KNetDevice::sendTalkData(char *data, int len, int channel)
{
    // Callers give the channel last, the device classes take it first.
    return implementation->sendTalkData(channel, data, len);
}

KRetError KNetDevice::rebootDevice(int channel) { return implementation->rebootDevice(channel); }

// Both arguments are ints and change places on the way: resetDevice(1, 0), a full reset value of 1
// on channel 0, reaches the device as (0, 1). Passing them straight through would compile and mix
// up the two.
KRetError KNetDevice::resetDevice(int fullReset, int channel) { return implementation->resetDevice(channel, fullReset); }

KRetError KNetDevice::clearCustomData() { return implementation->clearCustomData(); }
KRetError KNetDevice::getDeviceTime(QDateTime &time) { return implementation->getDeviceTime(time); }
KRetError KNetDevice::syncDeviceTime() { return implementation->syncDeviceTime(); }
KRetError KNetDevice::setVideoEncoder(const KVideoPara &para) { return implementation->setVideoEncoder(para); }

KRetError KNetDevice::setVideoQualityHigh(const KVideoQualityHigh &para)
{
    return implementation->setVideoQualityHigh(para);
}

KRetError KNetDevice::setAudioEncoder(const KAudioPara &para) { return implementation->setAudioEncoder(para); }
KRetError KNetDevice::setVideoOSD(const KOSDPara &para) { return implementation->setVideoOSD(para); }

KRetError KNetDevice::lanSetNetwork(const char *nvrMac, const KNetPara &para)
{
    return implementation->lanSetNetwork(nvrMac, para);
}

KRetError KNetDevice::lanSetFactoryTestMode(int mode) { return implementation->lanSetFactoryTestMode(mode); }
KRetError KNetDevice::setQWT(const KQwtPara &para) { return implementation->setQWT(para); }
KRetError KNetDevice::setLamp(const KLampPara &para) { return implementation->setLamp(para); }
KRetError KNetDevice::setVideoColor(const KImagePara &para) { return implementation->setVideoColor(para); }
KRetError KNetDevice::setDefaultUser(const KAccountPara &para) { return implementation->setDefaultUser(para); }
KRetError KNetDevice::setSystem(const KSystemPara &para) { return implementation->setSystem(para); }

KRetError KNetDevice::setSystemMaintenance(const KSystemMaintenance &para)
{
    return implementation->setSystemMaintenance(para);
}

KRetError KNetDevice::setGB28181(const KGB28181Para &para) { return implementation->setGB28181(para); }

KRetError KNetDevice::ptzControl(KPtzCommand cmd, int speed, int presetId, int channel)
{
    // The channel moves from last to first: ptzControl(cmd, 5, 2, 0) reaches the device as (0,
    // cmd, 5, 2). With speed, preset and channel all ints, check the order by hand when changing
    // either side.
    return implementation->ptzControl(channel, cmd, speed, presetId);
}

KRetError KNetDevice::getStorageDiskInfo(KStorageDisk &disk) { return implementation->getStorageDiskInfo(disk); }

KRetError KNetDevice::formatStorageDisk(const std::function<void(int)> &progress)
{
    return implementation->formatStorageDisk(progress);
}

KRetError KNetDevice::factoryTestMic() { return implementation->factoryTestMic(); }
KRetError KNetDevice::factoryTestSpeaker() { return implementation->factoryTestSpeaker(); }
KRetError KNetDevice::factoryTestIRCut(int night) { return implementation->factoryTestIRCut(night); }
KRetError KNetDevice::factoryTestLamp(KLampType lamp) { return implementation->factoryTestLamp(lamp); }
KRetError KNetDevice::factoryTestAlarmIn() { return implementation->factoryTestAlarmIn(); }
KRetError KNetDevice::factoryTestAlarmOut() { return implementation->factoryTestAlarmOut(); }
KRetError KNetDevice::getFactoryTestWifiSignal(KWifiData &data) { return implementation->getFactoryTestWifiSignal(data); }
KRetError KNetDevice::factoryTestMultiSensor() { return implementation->factoryTestMultiSensor(); }
KRetError KNetDevice::getFactoryTest4gSignal(K4GSignal &signal) { return implementation->getFactoryTest4gSignal(signal); }

// No package is passed, so the device object has to find its own; the overload with ImportPackages
// sends the one its caller holds.
KRetError KNetDevice::importConfigFile(const std::function<void(int, KImportFileStep, unsigned)> &progress)
{
    return implementation->importConfigFile(progress);
}

KRetError KNetDevice::importCustomFile(const std::function<void(int, KImportFileStep, unsigned)> &progress)
{
    return implementation->importCustomFile(progress);
}

KNetDevice::ImportPackages KNetDevice::importPackages()
{
    // The configuration package comes first, the custom one second; the overloads below read them
    // back as config and custom. A caller can keep the result and use the same packages for the
    // model check and the upload.
    return {PackageFiles::configPackage(), PackageFiles::customPackage()};
}

// IPCUpgradeWorker calls this overload and its custom twin through one member pointer type, which
// also selects them among the overloads. A change to the parameters has to be made in both and in
// that type.
KRetError KNetDevice::importConfigFile(const ImportPackages &packages,
                                       const std::function<void(int, KImportFileStep, unsigned)> &progress)
{
    // One device method serves both kinds: false stands for the configuration package, true for
    // the custom one. The flag and the package are separate arguments, so they have to be kept in
    // step by hand.
    return implementation->importHeldPackage(false, packages.config, progress);
}

KRetError KNetDevice::importCustomFile(const ImportPackages &packages,
                                       const std::function<void(int, KImportFileStep, unsigned)> &progress)
{
    return implementation->importHeldPackage(true, packages.custom, progress);
}

KRetError KNetDevice::upgradeFirmware(const QByteArray &image,
                                      const std::function<void(KUpgradeFirmwareStep, unsigned)> &progress, int channel)
{
    // Progress carries a step and a value but no kind, unlike the imports; its steps are the type
    // IPCUpgradeWorker::firmwareStepText turns into text.
    return implementation->upgradeFirmware(image, progress, channel);
}

// This and the setters below write to the shared device object, not to the handle, so a change
// made through one copy concerns all of them.
void KNetDevice::setParam(const QString &ip, int port) { implementation->setParam(ip, port); }
QString KNetDevice::getIPAddr() { return implementation->getIPAddr(); }
void KNetDevice::setUserName(const QString &name) { implementation->setUserName(name); }
QString KNetDevice::getUserName() { return implementation->getUserName(); }
void KNetDevice::setPassword(const QString &password) { implementation->setPassword(password); }
QString KNetDevice::getPassword() { return implementation->getPassword(); }
void KNetDevice::setAlias(const QString &alias) { implementation->setAlias(alias); }
QString KNetDevice::getAlias() { return implementation->getAlias(); }
void KNetDevice::setSerialCheckedAtLogin(bool on) { implementation->setSerialCheckedAtLogin(on); }
QString KNetDevice::serialAtLogin() { return implementation->serialAtLogin(); }
void KNetDevice::setGroupName(const QString &name) { implementation->setGroupName(name); }
QString KNetDevice::getGroupName() { return implementation->getGroupName(); }
void KNetDevice::setLan(bool lan) { implementation->setLan(lan); }
bool KNetDevice::isLan() { return implementation->isLan(); }
void KNetDevice::setUserData(const KDevSrchUserData &data) { implementation->setUserData(data); }
KDevSrchUserData KNetDevice::getUserData() { return implementation->getUserData(); }
// IPCUpgradeWorker::runImport reads this once before an upload and labels every step line with
// that value.
QString KNetDevice::serialNumber() { return implementation->serialNumber(); }
QString KNetDevice::getHttpUrl() { return implementation->getHttpUrl(); }
int KNetDevice::getChannelCount() { return implementation->getChannelCount(); }
int KNetDevice::getStreamCount() { return implementation->getStreamCount(); }
int KNetDevice::getStreamCountPerChannel() { return implementation->getStreamCountPerChannel(); }
int KNetDevice::getLensCount() { return implementation->getLensCount(); }

KTransportProtocol KNetDevice::getStreamProtocol()
{
    // The device reports a set of protocols, which is reduced here to a single transport value.
    return transportFromProtocolSet(implementation->getNetProtocolSet());
}

bool KNetDevice::isProtocolSetChanged(int protocolSet) { return implementation->isProtocolSetChanged(protocolSet); }
bool KNetDevice::isNeedReconnect() { return implementation->isNeedReconnect(); }
bool KNetDevice::isConnectParaUsable() { return implementation->isConnectParaUsable(); }
KChannelStatus KNetDevice::getConnectStatus() { return implementation->getConnectStatus(); }
bool KNetDevice::hasSession() { return implementation->hasSession(); }
KDevStatus KNetDevice::getDevStatus() { return implementation->getDevStatus(); }
void KNetDevice::setDevStatus(KDevStatus status) { implementation->setDevStatus(status); }

KRetError KNetDevice::readFrame(int channel, int stream, KFrameHeader *frame, int timeoutMs)
{
    return implementation->readFrame(channel, stream, frame, timeoutMs);
}

KRetError KNetDevice::getCodecInfo(int channel, int stream, KVideoEncPara &video, KAudioEncPara &audio)
{
    return implementation->getCodecInfo(channel, stream, video, audio);
}

KRetError KNetDevice::setCodecInfo(int channel, int stream, KVideoEncPara &video, KAudioEncPara &audio)
{
    // Both structures go on as non-const references, although this is a setter, so callers should
    // not count on them staying unchanged.
    return implementation->setCodecInfo(channel, stream, video, audio);
}

bool KNetDevice::isConfigFileModelMatched() { return implementation->isConfigFileModelMatched(); }
bool KNetDevice::isCustomFileModelMatched() { return implementation->isCustomFileModelMatched(); }
bool KNetDevice::isConfigFileModelMatched(const ImportPackages &packages)
{
    // Judges the package the caller holds. Handing the same ImportPackages to importConfigFile()
    // afterwards makes the answer apply to the very package that is sent.
    return implementation->isConfigFileModelMatched(packages.config);
}
bool KNetDevice::isCustomFileModelMatched(const ImportPackages &packages)
{
    return implementation->isCustomFileModelMatched(packages.custom);
}

bool KNetDevice::isFirmwareFileModelMatched(const QByteArray &image)
{
    return implementation->isFirmwareFileModelMatched(image);
}

// This and the three file checks below ask the class, not the device object, so their answer does
// not depend on which camera the handle stands for.
bool KNetDevice::isConfigCustomFileModelMatched() { return DeviceAbstract::isConfigCustomFileModelMatched(); }
KRetError KNetDevice::checkConfigFile(const QString &path) { return DeviceAbstract::checkConfigFile(path); }
KRetError KNetDevice::checkCustomFile(const QString &path) { return DeviceAbstract::checkCustomFile(path); }
// The image is a non-const reference that the check can write to, unlike the one upgradeFirmware()
// takes.
KRetError KNetDevice::checkFirmwareFile(QByteArray &image) { return DeviceAbstract::checkFirmwareFile(image); }

// Answers from the handle's own copy, which follows it through copying and assignment. It is the
// value given to the constructor, even where newDevice() fell back to OnvifDeviceImpl for it.
KLanP2PCmdProto KNetDevice::getCmdProtocol() { return protocol; }
