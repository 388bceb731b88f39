// Which camera a login reached. Several cameras may hold one address one
// after another: the login carries no serial number, so the camera is asked
// for its device information before the session serves anything.
#include "VUKCDeviceImpl.h"

#include "KMessageParse.h"
#include "vukc_api.h"

namespace {

constexpr uint32_t kInfoSize = 4096;

} // namespace

KRetError VUKCDeviceImpl::checkLoginSerial(void *session, const QString &expected)
{
    char info[kInfoSize] = {};
    uint32_t length = kInfoSize;
    const int answer = vukc_get_system_info(session, 0, reinterpret_cast<uint8_t *>(info), &length);
    QString named;
    // A camera that cannot say who it is is not taken for the one expected.
    if (answer != VUK_OK || KMessageParse::parseSerialNo(info, int(qMin(length, kInfoSize)), named) != 0)
        named.clear();
    writeLocked(loginSerial, named);
    return !named.isEmpty() && named == expected ? KRET_OK : KRET_WRONG_DEVICE;
}
