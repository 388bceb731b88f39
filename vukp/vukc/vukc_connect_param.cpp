/*
 * Vets a connect record and fills in, in place, what the caller left at zero. The first failed
 * check decides the code, and since the defaults are written only after the last check, a refused
 * record stays unchanged.
 */
#include "vukc_connect_param.h"

#include <string.h>

#include "utl_log.h"

namespace {
const char kModule[] = "VUKC";
constexpr size_t kTextField = sizeof(vukc_connect_param_s::username);
// The first version refused: 0, 1 and 2 pass.
constexpr uint32_t kMaxProtoVersion = 3;

// The text fields need not hold a NUL; a full field counts as too long.
int checkText(const char *text, const char *what)
{
    // strnlen stops at the end of the field, so a field without a NUL is not read past. With 32
    // bytes, 31 characters pass and 32 are refused.
    const size_t len = strnlen(text, kTextField);
    if (len == 0) {
        UTL_LOGE(kModule, "%s is null", what);
        return VUK_ERR_INVALID_PARAM;
    }
    if (len >= kTextField) {
        UTL_LOGE(kModule, "%s is too long, limit %zu bytes", what, kTextField - 1);
        return VUK_ERR_INVALID_DATA_LEN;
    }
    return VUK_OK;
}
} // namespace

extern "C" int vuk_connect_param_check(vukc_connect_param_s *param)
{
    if (!param) {
        UTL_LOGE(kModule, "param is null");
        return VUK_ERR_INVALID_PARAM;
    }
    // Only the low half is compared: 0x00030002 passes as 2, 0x00000003 is refused.
    if ((param->version & 0xffff) >= kMaxProtoVersion) {
        UTL_LOGE(kModule, "version %x is invalid", param->version);
        return VUK_ERR_INVALID_PARAM;
    }
    int rc = checkText(param->username, "username");
    if (rc == VUK_OK)
        rc = checkText(param->password, "password");
    if (rc != VUK_OK)
        return rc;
    // A length equal to the limit still passes.
    if (param->extend_data_len > VUKC_MAX_EXTEND_DATA_LEN) {
        UTL_LOGE(kModule, "extend data is too long, limit %d bytes", VUKC_MAX_EXTEND_DATA_LEN);
        return VUK_ERR_INVALID_DATA_LEN;
    }
    // From here on nothing is refused and the record may be written.
    if (param->timeout == 0) {
        UTL_LOGW(kModule, "invalid timeout %d, use default %d second", int(param->timeout), VUKC_DEFAULT_TIMEOUT_S);
        param->timeout = VUKC_DEFAULT_TIMEOUT_S;
    }
    if (param->heartbeat_interval == 0) {
        UTL_LOGW(kModule, "invalid heartbeat interval %u, use default %d second", param->heartbeat_interval,
                 VUKC_DEFAULT_HEARTBEAT_INTERVAL_S);
        param->heartbeat_interval = VUKC_DEFAULT_HEARTBEAT_INTERVAL_S;
    }
    if (param->heartbeat_timeout == 0) {
        UTL_LOGW(kModule, "invalid heartbeat timeout %u, use default %d", param->heartbeat_timeout,
                 VUKC_DEFAULT_HEARTBEAT_TIMEOUT);
        param->heartbeat_timeout = VUKC_DEFAULT_HEARTBEAT_TIMEOUT;
    }
    // Unlike the three values above, the port is filled in without a warning.
    if (param->server_port == 0)
        param->server_port = VUKC_DEFAULT_PORT;
    return VUK_OK;
}
