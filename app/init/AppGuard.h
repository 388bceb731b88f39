#pragma once
#include <QString>

// One running instance per program folder: an exclusive flock on the program
// folder itself, taken on a read-only descriptor. Every start of that folder
// meets it whatever its environment and user; removing files or config/
// cannot undo it, and no file has to be made or opened for writing first.
// The lock ends with the process that holds it, also after kill -9.
class AppGuard
{
public:
    enum Result { First, AlreadyRunning, NoLock };

    AppGuard() = default;
    ~AppGuard();
    AppGuard(const AppGuard &) = delete;
    AppGuard &operator=(const AppGuard &) = delete;

    // The locked folder: the program's own.
    static QString lockPath();
    // First: this instance holds the lock. NoLock: no lock could be taken
    // (the folder cannot be opened, or its file system has no flock); error()
    // says why.
    Result take();
    QString error() const { return m_error; }
    void release();

private:
    int m_fd = -1;
    QString m_error;
};
