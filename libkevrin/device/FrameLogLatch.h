#pragma once
// A condition met on the frame path (a full buffer, a stream switched off, no
// such slot, no connection) holds for frame after frame: it is logged when it
// begins or changes, never once per frame.
#include <atomic>

class FrameLogLatch
{
public:
    enum Path { VideoIn, AudioIn, Reader, ReaderStatus, PathCount };
    // Conditions of one slot; 0 is the normal state.
    enum : int { Ok = 0, Disabled, NoBuffer, Full, Corrupted, NotConnected = 0x100 };

    explicit FrameLogLatch(int slotCount);
    ~FrameLogLatch();
    FrameLogLatch(const FrameLogLatch &) = delete;
    FrameLogLatch &operator=(const FrameLogLatch &) = delete;

    // Notes the condition of a slot; true when it differs from the last one
    // noted there, i.e. when it is worth a log line. ReaderStatus uses slot 0.
    bool changed(Path path, int slot, int condition);
    // For an index outside the slotTotal: true when it differs from the last such
    // index on this path.
    bool outsideChanged(Path path, long long index);

private:
    const int slotTotal;
    // Made at the first condition other than Ok: until then every slot is Ok.
    std::atomic<std::atomic<int> *> last{nullptr};
    std::atomic<long long> lastOutside[PathCount];
};
