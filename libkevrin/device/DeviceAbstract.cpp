/*
 * Keeps the login data, search record and connection state that the camera drivers share, and
 * works out addresses, version checks and status from them on demand. The constructor sizes the
 * stream slots once from its own counts; later search records replace only the record. Simple
 * accessors copy one member under the mutex, while answers that combine several members hold it
 * throughout. The mutex is not recursive, so code already holding it reads the members directly or
 * calls a helper whose name ends in Locked.
 */
#include "DeviceAbstract.h"

#include <QUrl>

#include "FrameLogLatch.h"
#include "Logger.h"
#include "software_version.h"
#include "zd_log_by_kind.h"

LOGGING_CATEGORY("kevrin")

// The counts come from a camera's search answer: an absurd stream count must
// not turn into gigabytes of frame buffers.
bool DeviceAbstract::countsUsable(int channels, int streams)
{
    // The first two tests also protect arithmetic: at least one channel keeps the constructor's
    // division valid, and at least one stream per channel keeps its result from being 0, which
    // streamBufferSize uses as a divisor. 4 channels with 2 streams are refused.
    return channels >= 1 && streams >= channels && streams <= MaxStreamSlots;
}

// No frame buffer is made here: the counts come from a search answer, and a
// stream's buffer is made when the stream is opened (openStreamSlotLocked).
DeviceAbstract::DeviceAbstract(int channelCount, int streamCount)
    : channelCount(channelCount), streamCount(streamCount),
      frameLog(new FrameLogLatch(countsUsable(channelCount, streamCount) ? streamCount : 0))
{
    if (!countsUsable(channelCount, streamCount)) {
        // Counts of a search answer: one line per made-up camera otherwise.
        ZD_LOG_BY_KIND(Error, "(dvastt) channelCount",
                       QString("(dvastt) channelCount:%1, streamCount:%2").arg(channelCount).arg(streamCount));
        // Such an object still holds a record and login data, but it has no stream slots, and
        // streamsPerChannel keeps its initial 2.
        return;
    }
    streamsPerChannel = streamCount / channelCount;
    streamSlots.resize(streamCount);
}

DeviceAbstract::~DeviceAbstract()
{
    DeviceLock g(mutex);
    streamSlots.clear();
    channelCount = 0;
}

QStringList DeviceAbstract::getRtspUrls()
{
    DeviceLock g(mutex);
    QStringList urls;
    // A record never set keeps LensCount 0: no lenses, no addresses.
    if (userData.LensCount <= 0)
        return urls;
    // Bounded like the counts of a search answer, whoever set the record.
    const int n = qMin<int>(userData.StreamCount / userData.LensCount, KDEVICE_MAX_STREAMS);
    // The integer division gives 0 when the record names fewer streams than lenses, and then there
    // are no addresses at all.
    if (n < 1)
        return urls;
    // Credentials are percent-encoded so that ':' '@' '/' in them cannot
    // change where the address points.
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(userName));
    // The encoded form is plain ASCII, so reading it as Latin-1 loses nothing, whatever characters
    // the password has.
    const QString pass = QString::fromLatin1(QUrl::toPercentEncoding(password));
    const QString rtspPort = QString::number(userData.RTSPPort);
    // All values go into one arg call, which fills the markers in a single pass. Chained calls
    // would search the inserted text again, and an encoded ':' is "%3A", whose "%3" would be taken
    // for a marker.
    for (int s = 1; s <= 2; ++s)
        urls << QString("rtsp://%1:%2@%3:%4/stream%5").arg(user, pass, ipAddr, rtspPort, QString::number(s));
    // With 4 streams and 2 lenses n is 2, so stream11 and stream12 follow stream1 and stream2.
    // With n at 1 this loop adds nothing.
    for (int k = 1; k < n; ++k)
        for (int s = 1; s <= 2; ++s)
            urls << QString("rtsp://%1:%2@%3:%4/stream%5%6")
                        .arg(user, pass, ipAddr, rtspPort, QString::number(k), QString::number(s));
    return urls;
}

// The default accepts the values and drops them; a driver that has a heartbeat to tune must
// override it.
KRetError DeviceAbstract::setHeartbeatParam(unsigned, unsigned) { return KRET_OK; }

void DeviceAbstract::setParam(const QString &ip, int p)
{
    // Address and port change under one lock, so code that holds the mutex sees a matching pair.
    DeviceLock g(mutex);
    ipAddr = ip;
    port = p;
}

QString DeviceAbstract::getUserName() const { return readLocked(userName); }
void DeviceAbstract::setUserName(const QString &name) { writeLocked(userName, name); }
QString DeviceAbstract::getPassword() const { return readLocked(password); }
void DeviceAbstract::setPassword(const QString &value) { writeLocked(password, value); }
QString DeviceAbstract::getAlias() const { return readLocked(alias); }
void DeviceAbstract::setAlias(const QString &value) { writeLocked(alias, value); }
QString DeviceAbstract::getGroupName() const { return readLocked(groupName); }
void DeviceAbstract::setGroupName(const QString &name) { writeLocked(groupName, name); }
bool DeviceAbstract::isSerialCheckedAtLogin() const { return readLocked(serialChecked); }
void DeviceAbstract::setSerialCheckedAtLogin(bool on) { writeLocked(serialChecked, on); }
QString DeviceAbstract::serialAtLogin() const { return readLocked(loginSerial); }
QString DeviceAbstract::getIPAddr() const { return readLocked(ipAddr); }
// Takes the mutex through getIPAddr, as logSerial does through serialNumber, so neither may be
// called with it held.
QString DeviceAbstract::logAddress() const { return kLogText(getIPAddr(), 64); }
QString DeviceAbstract::logSerial() const { return kLogText(serialNumber(), 64); }
int DeviceAbstract::getPort() const { return readLocked(port); }
void DeviceAbstract::setLan(bool value) { writeLocked(lan, value); }
bool DeviceAbstract::isLan() const { return readLocked(lan); }
void DeviceAbstract::setUserData(const KDevSrchUserData &data) { writeLocked(userData, data); }
KDevSrchUserData DeviceAbstract::getUserData() const { return readLocked(userData); }
// This and the next counts come from the search record, not from the constructor's counts. They
// can differ from the number of slots, so they must not serve as bounds for a slot index.
int DeviceAbstract::getChannelCount() const { return readLocked(userData.ChannelNum); }
int DeviceAbstract::getStreamCount() const { return readLocked(userData.StreamCount); }
int DeviceAbstract::getStreamCountPerChannel() const { return readLocked(userData.StreamNumPerChannel); }
int DeviceAbstract::getLensCount() const { return readLocked(userData.LensCount); }
int DeviceAbstract::getNetProtocolSet() const { return readLocked(userData.NetProtocolSet); }
void *DeviceAbstract::getConnectHandle() const { return readLocked(connectHandle); }
void DeviceAbstract::setConnectStatus(KChannelStatus status) { writeLocked(connectStatus, status); }
KDevStatus DeviceAbstract::getDevStatus() const { return readLocked(devStatus); }
void DeviceAbstract::setDevStatus(KDevStatus status) { writeLocked(devStatus, status); }
// The flag is part of the search record, so the next setUserData replaces it with the value in the
// new record.
void DeviceAbstract::setDeviceUpgrading(bool upgrading) { writeLocked(userData.Upgrading, upgrading ? 1 : 0); }

int DeviceAbstract::addHandle() { return handleCount.fetch_add(1) + 1; }
// fetch_sub answers the count before the change, hence the - 1. When two handles go at the same
// moment, one gets 1 and the other 0, so just one caller sees the last handle leave.
int DeviceAbstract::dropHandle() { return handleCount.fetch_sub(1) - 1; }

QString DeviceAbstract::serialNumber() const
{
    DeviceLock g(mutex);
    return kTextString(userData.SerialNo);
}


// Uses the address in the search record, whereas getRtspUrls uses the one set by setParam; the two
// differ while isNeedReconnect answers true.
QString DeviceAbstract::getHttpUrl() const
{
    DeviceLock g(mutex);
    return QString("http://%1:%2/view/login.html")
        .arg(kTextString(userData.Address), QString::number(userData.HTTPPort));
}

QByteArray DeviceAbstract::softwareVersionText() const
{
    DeviceLock g(mutex);
    return kTextBytes(userData.SoftwareVersion);
}

QString DeviceAbstract::getSoftwareVersion() const { return formatSoftwareVersion(softwareVersionText()); }

bool DeviceAbstract::getSoftwareVersion(QString &out) const
{
    const QByteArray version = softwareVersionText();
    // Leaving out untouched lets the caller tell an unknown version from a camera that really
    // reports zeros.
    if (version.isEmpty())
        return false;
    out = formatSoftwareVersion(version);
    return true;
}

bool DeviceAbstract::getSoftwareVersion(const QString &version, QString &out)
{
    if (version.isEmpty())
        return false;
    out = formatSoftwareVersion(version.toUtf8());
    return true;
}

KChannelStatus DeviceAbstract::connectStatusLocked() const
{
    // A connected camera with Upgrading 1 reads as KCS_UPGRADING while devStatus is KDEV_IDLE, but
    // stays KCS_CONNECTED once devStatus is KDEV_UPGRADING. Any other status passes through
    // unchanged.
    if (connectStatus == KCS_CONNECTED && userData.Upgrading != 0 && devStatus != KDEV_UPGRADING)
        return KCS_UPGRADING;
    return connectStatus;
}

KChannelStatus DeviceAbstract::getConnectStatus() const
{
    DeviceLock g(mutex);
    return connectStatusLocked();
}

bool DeviceAbstract::hasSession() const
{
    DeviceLock g(mutex);
    // Reads the raw status on purpose: through connectStatusLocked a logged-in camera that
    // announces an upgrade would seem to have no session.
    return connectStatus == KCS_CONNECTED || connectStatus == KCS_CONNECTING;
}

bool DeviceAbstract::isConnectParaUsable() const
{
    DeviceLock g(mutex);
    return !ipAddr.isEmpty() && ipAddr != "0.0.0.0" && ipAddr != "255.255.255.255";
}

bool DeviceAbstract::isNeedReconnect() const
{
    DeviceLock g(mutex);
    return ipAddr != kTextString(userData.Address);
}

bool DeviceAbstract::isProtocolSetChanged(int protocolSet) const
{
    DeviceLock g(mutex);
    return protocolSet != userData.NetProtocolSet;
}

bool DeviceAbstract::isVersionAtLeast(const QString &version, const QString &bound)
{
    if (version.isEmpty())
        return false;
    // Comparing text gives numeric order only because the fields are padded to two digits:
    // "V01.12.55" sorts after "V01.09.45", while an unpadded 9 would sort after 12. The bound
    // needs the same padded form with a capital V. An equal version passes, an empty one has
    // already failed.
    return gateVersionText(version.toUpper().toUtf8()).compare(bound) >= 0;
}

bool DeviceAbstract::isVersionAtLeastV011255() const
{
    return isVersionAtLeast(QString::fromUtf8(softwareVersionText()), "V01.12.55");
}

bool DeviceAbstract::isVersionAtLeastV010945() const
{
    return isVersionAtLeast(QString::fromUtf8(softwareVersionText()), "V01.09.45");
}

void DeviceAbstract::onFormatProgress(void *, int progress)
{
    // A copy taken under the mutex, called outside it: a new format may store
    // its function while the library still reports the last one.
    const KFormatProgressCallback progressFunction = readLocked(formatProgress);
    if (progressFunction)
        progressFunction(progress);
}

int DeviceAbstract::streamBufferSize(int index) const
{
    // With 2 streams per channel, slots 0 and 2 are main streams with 2 MiB and slots 1 and 3 get
    // 512 KiB. With 1 per channel every slot is a main stream.
    return index % streamsPerChannel == 0 ? MainStreamBufferSize : SubStreamBufferSize;
}
