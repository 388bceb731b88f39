#pragma once
#include <QString>

// One running instance per user session: an exclusive flock on a lock file
// in $XDG_RUNTIME_DIR (else the program folder). The lock ends with the
// process that holds it, also after kill -9.
class AppGuard
{
public:
    AppGuard() = default;
    ~AppGuard();
    AppGuard(const AppGuard &) = delete;
    AppGuard &operator=(const AppGuard &) = delete;

    static QString lockPath();
    // True: this is the first instance and holds the lock.
    bool take();
    void release();

private:
    int m_fd = -1;
};
