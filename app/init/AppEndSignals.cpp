/*
 * Carries an end signal out of the handler and into ordinary code on the thread that built the
 * object. The handler's byte in the pipe wakes a QSocketNotifier, and onReadable() drains the
 * pipe, logs each signal and calls the stored callback. Descriptors and installed flags are
 * file-wide because a handler receives no object, so only one instance may exist at a time.
 */
#include "AppEndSignals.h"

#include "Logger.h"

#include <QSocketNotifier>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

LOGGING_CATEGORY("main")

namespace {

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
// -1 while no instance is installed: a signal then only sets nothing.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
// The signals whose handler is installed, by number.
bool g_installed[NSIG] = {};

void onEndSignal(int sig)
{
    // write() may change errno, and the interrupted code may be about to check its own.
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        // Non-blocking: with the pipe full an end is already on its way.
        const unsigned char byte = (unsigned char)sig;
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "?";
    }
}

} // namespace

AppEndSignals::AppEndSignals(std::function<void()> end) : m_end(std::move(end))
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        LOG_WARNING() << "(apsig) no pipe for the end signals; they end the station without its exit write";
        return;
    }
    g_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &AppEndSignals::onReadable);

    // The pipe and notifier are ready before the first handler goes in, so an early signal waits
    // in the pipe until the loop runs.
    struct sigaction sa = {};
    sa.sa_handler = onEndSignal;
    sa.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) {
        struct sigaction was = {};
        // One the process was started with ignored (nohup: SIGHUP) stays ignored.
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            LOG_INFO() << "(apsig)" << signalName(sig) << "was ignored when the station started and stays ignored";
            continue;
        }
        g_installed[sig] = sigaction(sig, &sa, nullptr) == 0;
    }
}

AppEndSignals::~AppEndSignals()
{
    if (!m_notifier)
        return;
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) {
        if (g_installed[sig])
            sigaction(sig, &sa, nullptr);
        g_installed[sig] = false;
    }
    // Default actions are back by now, so a later signal does not write to a closed or reused
    // descriptor number. The notifier goes before the descriptor it watches.
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    delete m_notifier;
    m_notifier = nullptr;
    close(writeFd);
    close(g_readFd);
    g_readFd = -1;
}

void AppEndSignals::onReadable()
{
    unsigned char sigs[16];
    const ssize_t n = read(g_readFd, sigs, sizeof sigs);
    if (n <= 0)
        return;
    // Signals read together share one call of m_end: SIGINT twice gives two log lines and one end.
    // Beyond 16 bytes the pipe stays readable and the notifier fires again.
    for (ssize_t i = 0; i < n; ++i)
        LOG_INFO() << "(apsig)" << signalName(sigs[i]) << "received; the station ends as its close does";
    m_received = true;
    if (m_end)
        m_end();
}
