#pragma once
// Library-wide state of the readers: whether the library is up, how many
// reading threads live, and one exclusive hold per camera stream so that a
// new reader opens a stream only after the previous reader closed it.
#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

namespace melvane {

bool running();
// The name each reading thread carries.
constexpr const char *kReaderThreadName = "live-reader";
// A reading thread counts itself in for its whole life, and counts out last,
// after it has let go of its device.
void readerBegan();
void readerEnded();
// Keeps a reading thread to be joined: those that have ended are joined at the
// next start, the rest at the library's release.
void adoptReader(std::thread thread);
// Waits until no reading thread lives; false after ms.
bool waitNoReaders(int ms);

uint64_t monotonicMs();

// Held while a reader has the stream open; acquire waits for the holder
// (a stop flag ends the wait with false).
class StreamHold
{
public:
    StreamHold(const void *device, int channel, int stream);
    ~StreamHold();
    bool acquire(const std::atomic<bool> &stop);
    void release();

private:
    QString key;
    bool held = false;
};

} // namespace melvane
