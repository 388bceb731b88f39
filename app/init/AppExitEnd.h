#pragma once
// A library may end the process with exit() while the station runs: the X11
// platform of the toolkit does when its display goes (a display closed, a
// remote session dropped), from the GUI thread's event loop, and so does
// Xlib's I/O error handler. exit() destroys the static objects, the registry
// among them, while the worker threads still use them. While an AppExitEnd is
// armed, such an exit() on the GUI thread first runs the station's end (the
// windows closed, the workers stopped, the latch's counts and the settings
// written, the instance lock let go), before any static object goes, and then
// ends the process at once with status 1, the status the toolkit gives
// (exit()'s own argument is not seen there): no destructor runs, so no crash.
//
// It relies on the C++ rule that a thread calling exit() destroys its own
// thread_local objects, the last made first, before any static object and
// before the functions registered with atexit run. The end waits in one made
// by arm(): only thread_local objects the GUI thread makes after it go before
// the end runs. exit() on another thread is not caught: the libraries that
// call it for a lost display do so on the thread that talks to the display,
// the GUI thread.
#include <QVector>
#include <functional>

class AppExitEnd
{
public:
    AppExitEnd() = default;
    // Disarms. Made before the application object, it outlives it: an exit()
    // from the toolkit's own teardown is met as well.
    ~AppExitEnd();
    AppExitEnd(const AppExitEnd &) = delete;
    AppExitEnd &operator=(const AppExitEnd &) = delete;

    // Arms; call on the GUI thread, once logging runs. The steps run there in
    // order, each at most once, and should run no event loop: an exit()
    // within one (the display's loss met again) goes on with the steps after
    // it.
    void arm(QVector<std::function<void()>> steps);
    // The station's own end has run: an exit() from now on runs no step.
    void ownEndDone();

    // The process's status after an end by exit().
    static const int ExitStatus = 1;

private:
    QVector<std::function<void()>> m_steps;
    bool m_armed = false;
};
