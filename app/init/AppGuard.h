#pragma once
#include <QString>

// One running instance per program folder: an exclusive flock on a lock file
// in the program's config folder, which every start of that folder meets,
// whatever its environment. The lock ends with the process that holds it,
// also after kill -9.
class AppGuard
{
public:
    enum Result { First, AlreadyRunning, NoLock };

    AppGuard() = default;
    ~AppGuard();
    AppGuard(const AppGuard &) = delete;
    AppGuard &operator=(const AppGuard &) = delete;

    // The lock file.
    static QString lockPath();
    // First: this instance holds the lock. NoLock: no lock could be taken;
    // error() says why.
    Result take();
    QString error() const { return m_error; }
    void release();

private:
    int m_fd = -1;
    QString m_error;
};
