// The program with test stand-ins, run as a child process by the tests.
// SPINE_MODE:
//   run    the window's loop runs until a file "quit" appears beside the
//          program; its text is the loop's exit code.
//   crash  the window stores at $SPINE_FAULT_ADDRESS (else at 0).
//   overflow  the window starts a worker thread that overflows its stack.
//   hang   like run, but the set-up thread never ends.
//   exit   once the loop runs, exit(1) from it, as the toolkit's X11
//          platform calls it when its display goes.
//   exit-twice  like exit, and exit(1) once more from the SDK's stop step.
// Beside the program it writes "running" (the pid) once the loop runs,
// "starter.log" (one line per restart request: whether the instance lock was
// free) and "sdk-released" when the SDK step of the shutdown runs.
#include "AppGuard.h"
#include "AppMain.h"
#include "AppParts.h"
#include "QUIHelper.h"
#include "child_quit.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <cstdlib>
#include <fcntl.h>
#include <stdint.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString besideProgram(const char *name)
{
    return QUIHelper::appPath() + QLatin1Char('/') + QLatin1String(name);
}

void appendLine(const char *name, const QByteArray &line)
{
    QFile f(besideProgram(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line + '\n');
}

bool lockIsFree()
{
    const int fd = open(QFile::encodeName(AppGuard::lockPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

class NeverEnding : public QThread
{
public:
    QSemaphore never;
    void run() override { never.acquire(); }
};

// The address comes from the environment (0 when unset): an optimiser that
// sees a constant null store may drop it or turn it into a trap.
__attribute__((no_sanitize("address", "undefined"))) void crash()
{
    const QByteArray at = qgetenv("SPINE_FAULT_ADDRESS");
    auto *p = reinterpret_cast<volatile int *>(uintptr_t(at.toULongLong(nullptr, 0)));
    *p = 1;
}

// Recursion without end runs off the thread's stack; the volatile frames
// keep each call's stack use and forbid turning the calls into a loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline, no_sanitize("address", "undefined"))) int overflow(volatile char *caller)
{
    volatile char frame[512];
    frame[0] = char(caller ? caller[0] + 1 : 0);
    return overflow(frame) + frame[1];
}
#pragma GCC diagnostic pop

class Overflowing : public QThread
{
public:
    void run() override { overflow(nullptr); }
};

std::unique_ptr<QWidget> window(const QByteArray &mode)
{
    if (mode == "crash")
        crash();
    if (mode == "overflow") {
        static Overflowing worker;
        worker.start();
    }
    return childWindow([mode] {
        appendLine("running", QByteArray::number(qint64(getpid())));
        if (mode.startsWith("exit"))
            exit(1);
    });
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("SPINE_MODE");
    AppParts parts = appParts();
    parts.createWindow = [mode] { return window(mode); };
    parts.restart = [] {
        appendLine("starter.log", lockIsFree() ? "lock=free" : "lock=held");
        return true;
    };
    for (AppStopStep &step : parts.stopSteps) {
        if (step.releasesSdk) {
            auto inner = step.stop;
            step.stop = [inner, mode](int ms) {
                appendLine("sdk-released", "yes");
                if (mode == "exit-twice")
                    exit(1);
                return inner(ms);
            };
        }
    }
    if (mode == "hang") {
        static NeverEnding *setup = new NeverEnding;
        auto start = parts.startWorkers;
        parts.startWorkers = [start] {
            start();
            setup->start();
        };
        for (AppStopStep &step : parts.stopSteps)
            if (step.what == QLatin1String("set-up thread"))
                step.stop = [](int ms) { return setup->wait(ms); };
    }
    return appMain(argc, argv, parts);
}
