// LAN search: one search pass over every source, and the answers that come
// back from libdorc's LAN service, the raw-Ethernet search and the ONVIF
// client, weighed against the search cache and reported.
#include "KNetSdkImpl.h"

#include <limits.h>
#include <string.h>

#include <QCryptographicHash>

#include "KMessageParse.h"
#include "KLogLatch.h"
#include "KText.h"
#include "Logger.h"
#include "TypeHelper.h"
#include "zd_log_by_kind.h"
#include "zd_tick.h"

LOGGING_CATEGORY("kevrin")

namespace {

constexpr int kOnvifBit = 0x8000;
constexpr int kVukpProtocolBit = 0x80;
// What an ONVIF answer claims of its camera.
constexpr int kOnvifProtocolSet = 7;
// A raw-Ethernet answer's context and where its search kind sits in it.
constexpr int kRawContextSize = 64;
constexpr int kRawKindOffset = 40;

std::atomic<KNetSdkImpl::SearchResultSink> g_sink{nullptr};

// The answer text parsed into a fresh record with its command protocol;
// false (logged with what) when it does not parse.
bool prepare(const char *text, long long length, KDevSrchUserData &record, const char *what)
{
    // Anyone on the LAN may answer, as often as they like: all answers are one
    // session of the log latch.
    static const char searchSession = 0;
    const KLogLatchScope latched(&searchSession);
    const bool usable = text && length > 0 && length <= INT_MAX &&
                        KMessageParse::parseLanSearchData(text, int(length), record) == 0;
    if (!usable) {
        KLOG_ERROR_LATCHED(&searchSession, "invalid searched msg", "(kntsdkipl) invalid %s searched msg", what);
        return false;
    }
    record.CmdProto = (record.NetProtocolSet & kVukpProtocolBit) ? KPROTO_VUKC : KPROTO_DORC;
    return true;
}

// The serial number of an ONVIF camera is its service address. An address
// longer than the field becomes a digest of the whole address, so that two
// cameras on one host (other port or path) never share a serial number.
QByteArray onvifSerial(const QString &address)
{
    const QByteArray whole = address.toUtf8();
    constexpr int room = int(sizeof(KDevSrchUserData::SerialNo)) - 1;
    if (whole.size() <= room)
        return whole;
    const QByteArray prefix("onvif-");
    const QByteArray digest = QCryptographicHash::hash(whole, QCryptographicHash::Sha1).toHex();
    return prefix + digest.left(room - prefix.size());
}

} // namespace

void KNetSdkImpl::setSearchResultSink(SearchResultSink sink) { g_sink.store(sink); }

void KNetSdkImpl::report(const KDevSrchUserData &record)
{
    if (SearchResultSink sink = g_sink.load())
        sink(record);
}

bool KNetSdkImpl::findCached(const QString &serial, KDevSrchUserData &out)
{
    std::lock_guard<std::mutex> g(mutex);
    return searchCache.find(serial, out);
}

KRetError KNetSdkImpl::lanSearchOnce()
{
    if (!inited.load())
        return KRET_NOT_INIT;
    const uint64_t now = zd_tick_ms();
    {
        std::lock_guard<std::mutex> g(mutex);
        searchCache.purge(now);
    }
    const Libraries &lib = libraries();
    int r = lib.dorcLanSearchOnce();
    if (r != DORC_OK)
        LOG_ERROR("(kntsdkipl) dc lan search err %d", r);
    const int mask = searchMask.load();
    if (mask & ~kOnvifBit) {
        r = lib.sadpSearch();
        if (r != VUK_OK)
            LOG_ERROR("(kntsdkipl) vk search err %d", r);
    }
    if (mask & kOnvifBit)
        lib.onvifSearch();
    return KRET_OK;
}

void KNetSdkImpl::handleDORCSerchCallback(dor_lan_srv_e kind, char *json, int length, void *context,
                                          int contextLength)
{
    KDevSrchUserData record;
    if (!prepare(json, length, record, "dc"))
        return;
    TypeHelper::transformLanServiceKind(kind, record.SearchSource);
    // The libraries of this system hand over contexts that fit; a longer
    // one keeps the part that fits.
    const int kept = context && contextLength > 0
                         ? qMin(contextLength, int(sizeof record.SearchContext))
                         : 0;
    if (kept > 0)
        memcpy(record.SearchContext, context, size_t(kept));
    record.SearchContextLen = kept;

    bool replacedSniffer = false;
    bool accepted;
    {
        std::lock_guard<std::mutex> g(mutex);
        accepted = searchCache.offerLanService(record, uint32_t(dedupWindowMs.load()), replacedSniffer);
    }
    if (replacedSniffer)
        ZD_LOG_BY_KIND(Warning, "(kntsdkipl) sniffer replaced",
                       QStringLiteral("(kntsdkipl) [%1] (sniffer --> %2)")
                           .arg(kLogText(record.Address, kTextLength(record.Address, sizeof record.Address)))
                           .arg(record.SearchSource));
    if (accepted)
        report(record);
}

void KNetSdkImpl::handleVUKCSearchCallback(char *, char *json, unsigned length, unsigned char *context)
{
    KDevSrchUserData record;
    if (!prepare(json, length, record, "vk"))
        return;
    record.SearchSource = KSEARCH_SOURCE_RAW_ETHERNET;
    if (context) {
        memcpy(record.SearchContext, context, kRawContextSize);
        record.SearchContextLen = kRawContextSize;
        const unsigned char *k = context + kRawKindOffset;
        record.AdapterValue = int32_t(uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 |
                                      uint32_t(k[3]) << 24);
    }

    bool accepted;
    {
        std::lock_guard<std::mutex> g(mutex);
        accepted = searchCache.offerRawEthernet(record);
    }
    if (accepted)
        report(record);
}

void KNetSdkImpl::handleOnvifSearchCallback(const OnvifDeviceInfo &info)
{
    KDevSrchUserData record;
    kSetText(record.SerialNo, onvifSerial(info.serialNumber));
    kSetText(record.Address, info.ip);
    kSetText(record.DeviceModel, info.model);
    kSetText(record.SoftwareVersion, info.firmwareVersion);
    record.SearchSource = KSEARCH_SOURCE_ONVIF;
    record.CmdProto = KPROTO_ONVIF;
    record.DeviceRunTime = 0;
    record.SearchTick = zd_tick_ms();
    record.NetProtocolSet = kOnvifProtocolSet;

    bool accepted;
    {
        std::lock_guard<std::mutex> g(mutex);
        accepted = searchCache.offerOnvif(record);
    }
    if (accepted)
        report(record);
}
