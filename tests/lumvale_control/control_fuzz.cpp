// Peer-controlled input: received control messages, read and answered the way
// a client connection does.
#include <cstdint>
#include <cstring>

#include "ss_control_debug.h"
#include "ss_control_msg.h"
#include "ss_control_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ss_ctrl_msg m;
    // A refused text ends the run here; only a parsed message goes on to the calls below and to
    // ss_ctrl_msg_free.
    if (ss_ctrl_parse(reinterpret_cast<const char *>(data), size, &m) != 0)
        return 0;
    int flag = ss_ctrl_code_to_errflag(m.hascode, m.code);
    volatile int status = ss_ctrl_errflag_to_status(flag);
    (void)status;
    // Texts taken from the peer are bounded and printable.
    if (strlen(m.msg) >= sizeof m.msg || strlen(m.encryptionkey) > SS_CTRL_KEY_TEXT_MAX)
        __builtin_trap();
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and tripping
    // the check.
    for (const char *c = m.msg; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20)
            __builtin_trap();
    char buf[SS_CTRL_BUF_SIZE];
    // Fields the message lacked are replaced by -1 or an empty text, and the key is passed on only
    // when keystate says it is a text.
    ss_ctrl_build_response(buf, sizeof buf, SS_CTRL_OP_LOGIN_RESPONSE, m.hascode ? m.code : -1,
                           m.hasmsg ? m.msg : "", m.keystate == SS_CTRL_KEY_TEXT ? m.encryptionkey : "");
    if (m.hastimestamp) {
        // Zeroed first, so the builder never reads undefined counters.
        streams_service_memory_info mem;
        memset(&mem, 0, sizeof mem);
        ss_ctrl_text_free(ss_ctrl_build_set_debuginfo_info(m.timestamp, "V", &mem, nullptr));
    }
    ss_ctrl_msg_free(&m);
    return 0;
}
