// The SD-card commands and the checks of the camera's firmware version and
// network fitting.
#include "IPCSetupWorker.h"

#include "IPCEvent.h"
#include "IPCLogText.h"
#include "IPCSetupSupport.h"
#include "IPCVersionText.h"
#include "KText.h"

#include <QCoreApplication>

using namespace ipcsetup;

namespace {

// The card as the camera reports it. A usable card is any status other
// than 0 (none) and 2 (abnormal), the -1 left unchanged included.
struct CardState
{
    KStorageDisk disk;
    bool queryFailed = false;
};

CardState queryCard(const IPCHelper::Device &device)
{
    CardState s;
    s.disk.Status = KStorageStatus(-1);
    const KRetError r = device->getStorageDiskInfo(s.disk);
    if (r != KRET_OK) {
        logError("get sd card info err ", r);
        s.queryFailed = true;
        s.disk.Status = KSTORAGE_NONE;
    }
    return s;
}

// The lines of a camera without a usable card for certain; false when the
// card may be used.
bool reportNoCard(const QVariant &var1, const CardState &s)
{
    if (!s.queryFailed && s.disk.Status != KSTORAGE_NONE)
        return false;
    emit IPCEvent::Instance()->sig_sdCardInfo(0, 0);
    // A failed query is not an empty slot: the operator must not be told so.
    if (s.queryFailed)
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "TF Card Query Fail"));
    else
        result(var1, Warning, QT_TRANSLATE_NOOP("QObject", "No TF Card Detected"));
    return true;
}

void formatProgress(int progress)
{
    emit IPCEvent::Instance()->sig_formatTFCardProgress(progress);
}

IPCNetSupport expectedNetSupport(const QVariant &var2)
{
    if (var2.userType() == qMetaTypeId<IPCNetSupport>())
        return var2.value<IPCNetSupport>();
    bool ok = false;
    const int value = var2.toInt(&ok);
    return ok ? IPCNetSupport(value) : IPCNetSupport::LAN;
}

bool netSupportMatches(IPCNetSupport expected, const KDevSrchUserData &r)
{
    const bool eth = r.EthSupport != 0, wifi = r.WifiSupport != 0, cell = r.CellularSupport != 0;
    switch (expected) {
    case IPCNetSupport::LAN:
        return eth && r.NetType == 1;
    case IPCNetSupport::WLAN:
        return wifi && r.NetType == 2;
    case IPCNetSupport::LAN_WLAN:
        return eth && wifi && r.NetType == 1;
    case IPCNetSupport::LAN_4G:
        return eth && cell && r.NetType == 1;
    }
    return false;
}

} // namespace

template <>
int IPCSetupWorker::handleCommandImpl<CMD_GET_SD_CARD_INFO>(const QVariant &var1, const QVariant &,
                                                             const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    const CardState s = queryCard(device);
    if (reportNoCard(var1, s))
        return -1;
    if (s.disk.Status == KSTORAGE_NO_INFO) {
        emit IPCEvent::Instance()->sig_sdCardInfo(0, 0);
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "TF Card Is Abnormal"));
        return -2;
    }
    emit IPCEvent::Instance()->sig_sdCardInfo(s.disk.TotalSpace, s.disk.FreeSpace);
    return 0;
}

// An abnormal card is formatted too; the camera's progress values arrive
// later on the device library's thread.
template <>
int IPCSetupWorker::handleCommandImpl<CMD_FORMAT_TFCARD>(const QVariant &var1, const QVariant &, const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device) {
        formatProgress(-1);
        return -1;
    }
    const CardState s = queryCard(device);
    if (reportNoCard(var1, s)) {
        formatProgress(-1);
        return -1;
    }
    result(var1, Info, QT_TRANSLATE_NOOP("QObject", "TF Card Formatting..."));
    const KRetError r = device->formatStorageDisk(formatProgress);
    if (r != KRET_OK) {
        logError("format sd err ", r);
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "TF Card Format Failed"));
        formatProgress(-1);
        return -1;
    }
    return 0;
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_CHECK_VERSION>(const QVariant &var1, const QVariant &var2,
                                                          const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    const QString expectedText = var2.toString();
    // The record's field is read only up to its end.
    const QString actualText = kTextString(device->getUserData().SoftwareVersion);
    const IPCVersion expected = ipcReadVersion(expectedText);
    const IPCVersion actual = ipcReadVersion(actualText);
    bool ok = expected == actual;
    for (const auto &v : {std::make_pair(expected, expectedText), std::make_pair(actual, actualText)}) {
        if (v.first.read < 0) {
            logErrorText(QStringLiteral("unknown version: ") + ipcLogText(v.second, 24));
            ok = false;
        }
    }
    if (!ok) {
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "Version Abnormal"));
        return -1;
    }
    result(var1, Info, QT_TRANSLATE_NOOP("QObject", "Version OK"));
    return 0;
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_CHECK_DEV_TYPE>(const QVariant &var1, const QVariant &var2,
                                                           const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    const KDevSrchUserData record = device->getUserData();
    // A camera that reports nothing of its fitting is not judged.
    if ((record.EthSupport == 0 && record.WifiSupport == 0 && record.CellularSupport == 0) || record.NetType == 0)
        return 1;
    if (!netSupportMatches(expectedNetSupport(var2), record)) {
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "Device Type Abnormal"));
        return -1;
    }
    result(var1, Info, QT_TRANSLATE_NOOP("QObject", "Device Type OK"));
    return 0;
}
