/*
 * Maps the reasons for ending a connection in two steps, from answer code to error flag and from
 * flag to the owner's close status, and hands out session ids. Flags and statuses are separate
 * number ranges: code -5 gives flag 10 and then status 8. The tables are constant; the mutex
 * guards only the session counter.
 */
#include "ss_control_status.h"

#include <pthread.h>

namespace {

constexpr uint32_t kSessionFirst = 4096;
constexpr uint32_t kSessionLast = 65535;

pthread_mutex_t g_sessionMutex = PTHREAD_MUTEX_INITIALIZER;
uint32_t g_sessionCounter = kSessionFirst;

struct CodeFlag {
    int code;
    int flag;
};

const CodeFlag kCodes[] = {
    {0, SS_ERRFLAG_NONE},         {-1, SS_ERRFLAG_LOST},         {-2, SS_ERRFLAG_OVER_MAX},
    {-3, SS_ERRFLAG_INTERNAL},    {-4, SS_ERRFLAG_AUTH_REFUSED}, {-5, SS_ERRFLAG_AUTH_ERROR},
};

struct FlagStatus {
    int flag;
    int status;
};

const FlagStatus kStatuses[] = {
    {SS_ERRFLAG_LOGIN_TIMEOUT, 2}, {SS_ERRFLAG_LOCAL_CLOSE, 3}, {SS_ERRFLAG_REFUSED, 4},
    {SS_ERRFLAG_LOST, 5},          {SS_ERRFLAG_OVER_MAX, 6},    {SS_ERRFLAG_AUTH_REFUSED, 7},
    {SS_ERRFLAG_INTERNAL, 5},      {SS_ERRFLAG_SEND_FAILED, 5}, {SS_ERRFLAG_AUTH_ERROR, 8},
};

} // namespace

extern "C" {

int ss_ctrl_code_to_errflag(int hascode, int code)
{
    if (!hascode)
        return SS_ERRFLAG_LOST;
    for (const CodeFlag &c : kCodes)
        if (c.code == code)
            return c.flag;
    return SS_ERRFLAG_REFUSED;
}

int ss_ctrl_errflag_to_status(int errflag)
{
    for (const FlagStatus &f : kStatuses)
        if (f.flag == errflag)
            return f.status;
    // Any other reason a connection ends counts as a lost connection.
    return 5;
}

uint32_t ss_ctrl_make_sessionid(int version)
{
    pthread_mutex_lock(&g_sessionMutex);
    if (g_sessionCounter > kSessionLast)
        g_sessionCounter = kSessionFirst;
    // The counter never exceeds 65535, so it cannot spill into the version bits. Version 1 with
    // counter 4096 gives 65536 + 4096 = 69632; only the low 8 bits of the version are kept.
    uint32_t id = ((uint32_t(version) * 65536u) & 0xFF0000u) | g_sessionCounter;
    ++g_sessionCounter;
    pthread_mutex_unlock(&g_sessionMutex);
    return id;
}

} // extern "C"
