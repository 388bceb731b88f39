#pragma once
// SIGTERM, SIGHUP and SIGINT (a shutdown, a logout, Ctrl+C) end the station
// as its window's close does, so that the exit writes the settings. The
// handler only writes the signal's number to a pipe; the GUI thread reads it
// in its event loop and runs the given end there. A signal the process was
// started with ignored (a station started with nohup) stays ignored.
#include <QObject>
#include <functional>

class QSocketNotifier;

class AppEndSignals : public QObject
{
public:
    // Installs the handlers; `end` runs on the GUI thread for each signal
    // that arrives while an event loop runs there.
    explicit AppEndSignals(std::function<void()> end);
    // The handled signals back to their default actions.
    ~AppEndSignals() override;
    AppEndSignals(const AppEndSignals &) = delete;
    AppEndSignals &operator=(const AppEndSignals &) = delete;

    // True once a signal has been handled.
    bool received() const { return m_received; }

private:
    void onReadable();

    std::function<void()> m_end;
    QSocketNotifier *m_notifier = nullptr;
    bool m_received = false;
};
