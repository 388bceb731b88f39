/*
 * Turns a fatal signal into a short text report, written to a time-stamped file and to stderr, and
 * then ends the process. installCrashHandler runs beforehand in normal context and stores what the
 * handler will need in globals: the folder as bytes, the UTC offset and an alternate stack.
 * onCrash reads only those and builds its text in fixed buffers with the put functions, because
 * the crash may have struck inside malloc or Qt.
 */
#include "AppCrash.h"

#include "QUIHelper.h"

#include <QDateTime>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

char g_folder[4096];
// Taken once at installation, because localtime() may take locks and is not allowed in a signal
// handler. Report names keep this offset for the life of the process.
long g_utcOffsetSecs = 0;
volatile sig_atomic_t g_entered = 0;
// The handler's own stack, so that a stack overflow can still be reported.
alignas(16) char g_altStack[64 * 1024];

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Small async-signal-safe text building: every function appends to `buf`
// (capacity `cap`, length `*len`) and never overflows it.
void put(char *buf, size_t cap, size_t *len, const char *s)
{
    // The + 1 reserves room for the terminator: with a cap of 4, "abcdef" is cut to "abc". The cap
    // must be at least 1.
    while (*s && *len + 1 < cap)
        buf[(*len)++] = *s++;
    buf[*len] = '\0';
}

// Digits are produced lowest first, padded with zeros up to `width`, then reversed: 7 with width 2
// gives "07". The width is a minimum, so longer numbers are not cut, and the base may be at most
// 16.
void putNumber(char *buf, size_t cap, size_t *len, unsigned long long v, unsigned base, int width)
{
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v && n < 32);
    while (n < width && n < 32)
        digits[n++] = '0';
    char out[33];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    put(buf, cap, len, out);
}

void writeAll(int fd, const char *s, size_t n)
{
    // write() may accept only part of the data, so the rest is offered again. An error or a zero
    // count ends the loop, so it cannot spin on a full disk.
    while (n > 0) {
        const ssize_t w = write(fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= size_t(w);
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, int *y, unsigned *m, unsigned *d)
{
    // Years are counted from 1 March, which puts the leap day last. Day 0 becomes 719468: era 4,
    // doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int(yoe + era * 400 + (*m <= 2));
}

void putLocalTime(char *buf, size_t cap, size_t *len)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long t = (long long)ts.tv_sec + g_utcOffsetSecs;
    long long days = t / 86400;
    long long secs = t % 86400;
    // Division truncates towards zero, so t = -1 gives day 0 and second -1; this makes it day -1,
    // second 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    putNumber(buf, cap, len, (unsigned long long)y, 10, 4);
    put(buf, cap, len, "-");
    putNumber(buf, cap, len, m, 10, 2);
    put(buf, cap, len, "-");
    putNumber(buf, cap, len, d, 10, 2);
    put(buf, cap, len, "-");
    putNumber(buf, cap, len, (unsigned long long)(secs / 3600), 10, 2);
    put(buf, cap, len, "-");
    putNumber(buf, cap, len, (unsigned long long)(secs / 60 % 60), 10, 2);
    put(buf, cap, len, "-");
    putNumber(buf, cap, len, (unsigned long long)(secs % 60), 10, 2);
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

void onCrash(int sig, siginfo_t *info, void *)
{
    // A second crashing thread waits for the first to end the process.
    if (__atomic_exchange_n(&g_entered, 1, __ATOMIC_SEQ_CST)) {
        for (;;)
            pause();
    }
    static const char kTag[] = "(apiit) generate crash dmp\n";
    writeAll(2, kTag, sizeof kTag - 1);

    // The extra 64 bytes hold the slash, the time and ".dmp" even when the folder fills its
    // buffer.
    char path[sizeof g_folder + 64];
    size_t plen = 0;
    put(path, sizeof path, &plen, g_folder);
    put(path, sizeof path, &plen, "/");
    putLocalTime(path, sizeof path, &plen);
    put(path, sizeof path, &plen, ".dmp");
    // If this fails, the report still goes to stderr. A report of the same second is overwritten.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    char head[512];
    size_t hlen = 0;
    put(head, sizeof head, &hlen, "signal ");
    putNumber(head, sizeof head, &hlen, unsigned(sig), 10, 1);
    put(head, sizeof head, &hlen, " (");
    put(head, sizeof head, &hlen, signalName(sig));
    put(head, sizeof head, &hlen, ")\naddress 0x");
    putNumber(head, sizeof head, &hlen, (unsigned long long)(uintptr_t)(info ? info->si_addr : nullptr), 16, 1);
    put(head, sizeof head, &hlen, "\nthread ");
    putNumber(head, sizeof head, &hlen, (unsigned long long)syscall(SYS_gettid), 10, 1);
    put(head, sizeof head, &hlen, "\nbacktrace:\n");

    void *frames[64];
    const int n = backtrace(frames, 64);
    if (fd >= 0) {
        writeAll(fd, kTag, sizeof kTag - 1);
        writeAll(fd, head, hlen);
        // Writes straight to the descriptor, whereas backtrace_symbols() would allocate memory.
        backtrace_symbols_fd(frames, n, fd);
        close(fd);
    }
    writeAll(2, head, hlen);
    backtrace_symbols_fd(frames, n, 2);
    // No core file: it would be a memory image.
    _exit(128 + sig);
}

} // namespace

void installCrashHandler(const QString &folder)
{
    QUIHelper::checkPath(folder);
    const QByteArray f = folder.toLocal8Bit();
    // strncpy adds no terminator when it fills its limit; the last byte is left out of the copy
    // and stays zero from static initialisation.
    strncpy(g_folder, f.constData(), sizeof g_folder - 1);
    g_utcOffsetSecs = QDateTime::currentDateTime().offsetFromUtc();

    // backtrace() loads its unwinder on first use, which is not safe in a handler.
    void *warm[4];
    backtrace(warm, 4);

    stack_t ss = {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    // Applies to the calling thread only; other threads run the handler on their own stack.
    sigaltstack(&ss, nullptr);

    struct sigaction sa = {};
    sa.sa_sigaction = onCrash;
    // SA_RESETHAND restores the default action on entry, so the same signal raised again inside
    // onCrash ends the process instead of waiting in pause() for ever.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
}
