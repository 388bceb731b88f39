#pragma once
#include <QString>

// One running instance per user session: an exclusive flock on a lock file
// in $XDG_RUNTIME_DIR, else (unset, missing or not writable) in the program
// folder. The lock ends with the process that holds it, also after kill -9.
class AppGuard
{
public:
    enum Result { First, AlreadyRunning, NoLock };

    AppGuard() = default;
    ~AppGuard();
    AppGuard(const AppGuard &) = delete;
    AppGuard &operator=(const AppGuard &) = delete;

    // The lock file in the first usable folder.
    static QString lockPath();
    // First: this instance holds the lock. NoLock: no folder gave a lock;
    // error() says why, for every folder tried.
    Result take();
    QString error() const { return m_error; }
    void release();

private:
    int m_fd = -1;
    QString m_error;
};
