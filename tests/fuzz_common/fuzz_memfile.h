#pragma once
// Files a fuzz target hands to the code under test (deployment values, a
// package to check) live in memory: a memfd opened by the code through
// /proc/self/fd/N. Nothing is written to disk, so nothing is left behind
// however the run ends (time limit, crash, kill).
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace fuzzmem {

class MemFile {
public:
    explicit MemFile(const char *name) : fd_(memfd_create(name, MFD_CLOEXEC))
    {
        // Value files are read only when their owner alone may read them.
        if (fd_ >= 0)
            fchmod(fd_, 0600);
    }
    ~MemFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    // Replaces the contents; false when the file could not be made or written.
    bool write(const void *data, size_t size)
    {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0)
            return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, static_cast<const char *>(data) + done, size - done, off_t(done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// Points $ZENDREL_DEPLOY_CONF at an in-memory file holding text.
inline bool setDeployText(const char *text)
{
    static MemFile file("deploy.ini");
    if (!file.write(text, strlen(text)))
        return false;
    setenv("ZENDREL_DEPLOY_CONF", file.path().c_str(), 1);
    return true;
}

} // namespace fuzzmem
