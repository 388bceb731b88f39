/*
 * Sends a camera its network settings or factory test mode through the library that found it,
 * picked by the source stored with the search record. Both operations first take a snapshot with
 * lanTarget(), so the device mutex is held only for that copy and not during body building or the
 * library call. A source equal to the raw-Ethernet value goes to the vukc_sadp functions, and
 * other values go to the DORC ones. Both libraries get the copied search context and must answer
 * kLibOk, otherwise the caller gets KRET_LIB_ERROR.
 */
#include "LanDeviceAbstract.h"

#include <string.h>

#include "KMessageParse.h"
#include "Logger.h"
#include "dorc.h"
#include "vukc_sadp.h"

LOGGING_CATEGORY("kevrin")

namespace {

constexpr int kLibOk = 100;
constexpr int kSourceRawEthernet = 8;
// Answer kinds of the second protocol's LAN service that need an address.
constexpr int kSourceLanServiceBits = 0x1 | 0x2;
// The builders return 0 for a body that does not fit here with its closing zero, which the callers
// report as KRET_BUILD_MSG_FAILED.
constexpr int kBodySize = 4096;

// A fixed text field up to its first zero, never past its size.
QByteArray fieldText(const char *field, size_t size) { return QByteArray(field, int(strnlen(field, size))); }

} // namespace

LanDeviceAbstract::LanDeviceAbstract(int channelCount, int streamCount) : DeviceAbstract(channelCount, streamCount) {}

LanDeviceAbstract::~LanDeviceAbstract() = default;

// The stored context length comes from a search answer: it is clamped to the
// context's size, and what is not copied stays zero.
LanDeviceAbstract::LanTarget LanDeviceAbstract::lanTarget() const
{
    LanTarget t;
    DeviceLock g(mutex);
    const int stored = qBound(0, userData.SearchContextLen, int(sizeof userData.SearchContext));
    // The second limit keeps the copy inside t.context when the record's array is larger: a stored
    // length of 40 copies 40 bytes and leaves 88 zero, while 300 copies at most 128.
    memcpy(t.context, userData.SearchContext, size_t(qMin(stored, int(LanContextSize))));
    t.source = userData.SearchSource;
    t.mac = fieldText(userData.MAC, sizeof userData.MAC);
    t.address = fieldText(userData.Address, sizeof userData.Address);
    return t;
}

KRetError LanDeviceAbstract::lanSetNetwork(const char *nvrMac, const KNetPara &para)
{
    const LanTarget t = lanTarget();
    const QByteArray serial = serialNumber().toUtf8();
    char body[kBodySize] = {};

    if (t.source == kSourceRawEthernet) {
        QByteArray user = getUserName().toUtf8();
        QByteArray pass = getPassword().toUtf8();
        const int length = KMessageParse::buildNetwork2(nvrMac, t.mac.constData(), serial.constData(),
                                                        user.constData(), pass.constData(), para, body, kBodySize);
        // Wiped before the length is tested, so a failed build clears this copy too.
        pass.fill('\0');
        if (length < 1) {
            LOG_ERROR("(ldvastt) lan build network 2 err %d", length);
            return KRET_BUILD_MSG_FAILED;
        }
        // The body carries the camera's password: only its length is logged.
        LOG_DEBUG("(ldvastt) set eth msg len:%d", length);
        const int answer = vukc_sadp_set_eth(body, length, t.context);
        memset(body, 0, sizeof body);
        if (answer != kLibOk) {
            LOG_ERROR("(ldvastt) vk lan set eth err %d", answer);
            return KRET_LIB_ERROR;
        }
        return KRET_OK;
    }

    const int length =
        KMessageParse::buildNetwork(nvrMac, t.mac.constData(), serial.constData(), "", "", para, body, kBodySize);
    if (length < 1) {
        LOG_ERROR("(ldvastt) lan build network err %d", length);
        return KRET_BUILD_MSG_FAILED;
    }
    LOG_DEBUG("(ldvastt) dc set eth msg:%s, len:%d", body, length);
    const int answer = DORC_LanSetNet(body, length, t.context);
    if (answer != kLibOk) {
        LOG_ERROR("(ldvastt) dc lan set eth err %d", answer);
        return KRET_LIB_ERROR;
    }
    return KRET_OK;
}

KRetError LanDeviceAbstract::lanSetFactoryTestMode(int mode)
{
    const LanTarget t = lanTarget();
    // The address matters only for sources with bit 1 or 2 set. Raw Ethernet is 8, and 8 & 3 is 0,
    // so such a camera passes here even without an address.
    if ((t.source & kSourceLanServiceBits) && (t.address.isEmpty() || t.address == "0.0.0.0")) {
        LOG_WARNING("(ldvastt) lan set factory test mode invalid [%s]", t.address.constData());
        return KRET_FAILED;
    }
    if (t.source == kSourceRawEthernet) {
        const int answer = vukc_sadp_set_factory_test_mode(mode, t.context);
        if (answer != kLibOk) {
            LOG_ERROR("(ldvastt) vk lan set factory test mode err %d", answer);
            return KRET_LIB_ERROR;
        }
        return KRET_OK;
    }
    const int answer = DORC_LanSetFactoryTestMode(mode, t.context);
    if (answer != kLibOk) {
        LOG_ERROR("(ldvastt) dc lan set factory test mode err %d", answer);
        return KRET_LIB_ERROR;
    }
    return KRET_OK;
}
