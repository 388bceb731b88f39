/*
 * Decides what a timer pass should do from the times and limits it is given, and leaves the
 * sending and flagging to the caller.
 */
#include "ss_control_timer.h"

#include <stdint.h>

#include "ss_control_login.h"
#include "ss_control_status.h"

namespace {

uint64_t since(uint64_t now, uint64_t then)
{
    // A plain unsigned subtraction would wrap to a huge span when then is later than now.
    return now > then ? now - then : 0;
}

} // namespace

extern "C" {

ss_ctrl_pass_result ss_ctrl_pass(const ss_ctrl_clock *c, uint64_t now)
{
    ss_ctrl_pass_result r = {0, SS_ERRFLAG_NONE};
    if (!c)
        return r;
    const uint64_t interval = uint64_t(ss_ctrl_heartbeat_interval(c->heartbeat_timeinterval)) * 1000u;
    const uint64_t counts = uint64_t(ss_ctrl_heartbeat_counts(c->heartbeat_timeoutcounts));
    if (c->loggedin && since(now, c->lastsendhandshaketime) >= interval)
        r.sendhandshake = 1;
    if (c->connect_timeoutsec >= 1 && !c->loggedin &&
        since(now, c->createtimestamp) >= uint64_t(c->connect_timeoutsec) * 1000u)
        r.errflag = SS_ERRFLAG_LOGIN_TIMEOUT;
    // Any received message counts: this measures silence, not missing answers.
    const uint64_t silence = counts > UINT64_MAX / interval ? UINT64_MAX : interval * counts;
    // Tested last, so it overrides a login time-out found in the same pass. With the defaults it
    // fires at 5000 x 3 = 15000 ms, logged in or not.
    if (since(now, c->lastrecvhandshaketime) >= silence)
        r.errflag = SS_ERRFLAG_LOST;
    return r;
}

} // extern "C"
