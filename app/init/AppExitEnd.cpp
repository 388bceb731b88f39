#include "AppExitEnd.h"

#include "Logger.h"

#include <cstdio>
#include <unistd.h>

LOGGING_CATEGORY("main")

namespace {

// Set while armed; used on the GUI thread only.
const QVector<std::function<void()>> *g_steps = nullptr;
int g_nextStep = 0; // steps begun
int g_entries = 0;

[[noreturn]] void endAndExit();

struct Sentry
{
    bool armed = false;
    ~Sentry()
    {
        if (armed && g_steps)
            endAndExit();
    }
};

// One block-scope thread_local per entry into the end: each is made, and its
// destructor registered, only when first reached, so the one an entry arms
// is the first destroyed by an exit() within that entry. More than the end
// has steps.
template <int N>
Sentry &sentry()
{
    thread_local Sentry s;
    return s;
}
Sentry &(*const kSentries[])() = {sentry<0>, sentry<1>, sentry<2>, sentry<3>, sentry<4>, sentry<5>};
constexpr int kLevels = int(sizeof kSentries / sizeof kSentries[0]);

void endAndExit()
{
    const int entry = g_entries++;
    if (entry == 0)
        LOG_WARNING().noquote() << "(apiit) a library ends the process with exit() (the X11 platform does when its "
                                   "display goes); the station's end runs first, then the process ends with status"
                                << AppExitEnd::ExitStatus;
    // An exit() within a step meets the next entry's sentry and goes on
    // after that step; with no sentry left, nothing more is run.
    if (entry + 1 < kLevels) {
        kSentries[entry + 1]().armed = true;
        while (g_nextStep < g_steps->size())
            (*g_steps)[g_nextStep++]();
    }
    fflush(nullptr);
    _exit(AppExitEnd::ExitStatus);
}

} // namespace

void AppExitEnd::arm(QVector<std::function<void()>> steps)
{
    m_steps = std::move(steps);
    g_steps = &m_steps;
    g_nextStep = 0;
    // Made now, after this thread's logging state, so that it goes first.
    sentry<0>().armed = true;
    m_armed = true;
}

void AppExitEnd::ownEndDone()
{
    g_nextStep = m_steps.size();
}

AppExitEnd::~AppExitEnd()
{
    if (!m_armed)
        return;
    sentry<0>().armed = false;
    g_steps = nullptr;
}
