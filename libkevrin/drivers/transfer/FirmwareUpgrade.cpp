// Firmware upgrade: header, start of the transfer, the payload in chunks,
// end of the transfer, burn, burn progress until the camera reports 100.
#include "PackageTransfer.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "DeviceAbstract.h"
#include "KText.h"
#include "Logger.h"
#include "PackageFileHeader.h"
#include "UploadCursor.h"

// The upgrade runs from top to bottom on the caller's thread, and each stage is entered only if
// the one before left the failure number at 0. UploadCursor holds the place in the payload,
// ChunkRetry decides how long a refused chunk is repeated, and the device status doubles as the
// cancel signal, read between steps. After the early checks, every path runs through the same
// ending, which stops the camera's upgrade where one was begun and sets the device idle.
LOGGING_CATEGORY("kevrin")

namespace {

// Compared with call answers only; the 100 that ends the burn is a percentage and a separate
// value.
constexpr int kOk = 100;
using Clock = std::chrono::steady_clock;

// Blocks the caller's thread, so a cancel or a lost connection is noticed only after the pause.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An image as its check leaves it: clear payload, all the bytes its header
// declares. Unchecked files still carry their scrambled mark.
bool upgradable(const QByteArray &image, FirmwareFileHeader &header)
{
    // fromBytes gets a pointer without a length, so a shorter array must be turned away first.
    if (image.size() < FirmwareFileHeader::kSize)
        return false;
    header = FirmwareFileHeader::fromBytes(image.constData());
    // The sizes are compared as qint64 so that a large declared length cannot wrap. With 1000
    // bytes declared, 999 after the header are refused, while 1000 or more pass.
    return memcmp(header.magic, "KUFH", 4) == 0 && header.scrambled == 0 && header.payloadLength != 0 &&
           qint64(image.size()) - FirmwareFileHeader::kSize >= qint64(header.payloadLength);
}

// Resends of one chunk that the camera could not take yet, bounded by the
// time since its first refusal only: a camera writing its flash drains its
// buffer slowly, and a count of attempts ran out long before the window.
class ChunkRetry
{
public:
    // Only a reference is kept, so the timings must outlive this object.
    explicit ChunkRetry(const TransferTimings &t) : timings(t) {}
    // Whether the refused chunk may go again.
    bool allowed()
    {
        // The first refusal of a chunk opens its window and sets the pause back to its shortest;
        // later refusals of the same chunk leave the window alone.
        if (attempts == 0) {
            first = Clock::now();
            nextPauseMs = timings.chunkRetryPauseMs;
        }
        ++attempts;
        return Clock::now() < windowEnd();
    }
    // The pause before the resend; the last one ends at the window's end.
    void wait()
    {
        // This can be negative if the window closed after allowed() was asked; the pause is then
        // 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd() - Clock::now()).count();
        pause(int(std::max<long long>(0, std::min<long long>(nextPauseMs, left))));
        // With the defaults the pauses run 10, 20, 40, 80, 160, 200, 200 ms. The inner maximum
        // keeps the pause from shrinking when the upper bound is set below the starting pause.
        nextPauseMs = std::min(nextPauseMs * 2, std::max(timings.chunkRetryPauseMaxMs, timings.chunkRetryPauseMs));
    }
    // Clearing the count is enough, since the next refusal sets the window and the pause anew.
    void taken() { attempts = 0; }
    int count() const { return attempts; }
    Clock::time_point windowEnd() const { return first + std::chrono::milliseconds(timings.chunkRetryWindowMs); }
    long long elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
    }

private:
    const TransferTimings &timings;
    int attempts = 0;
    int nextPauseMs = 0;
    Clock::time_point first;
};

} // namespace

KRetError PackageTransfer::upgrade(const QByteArray &imageIn, const KUpgradeProgressCallback &progressIn)
{
    const char *tag = protocol.tag;
    // The checks down to the heartbeat return directly: the device status is still untouched, so
    // there is nothing to undo.
    if (!sdkRunning())
        return KRET_NOT_INIT;
    void *handle = device.getConnectHandle();
    if (!handle) {
        LOG_ERROR("%s %s", tag, protocol.upgradeHandleNull);
        return KRET_NOT_CONNECTED;
    }
    // A copy sharing the caller's bytes: a change of the caller's array
    // detaches it and leaves these whole.
    const QByteArray image = imageIn;
    FirmwareFileHeader header;
    if (!upgradable(image, header)) {
        LOG_ERROR("%s firmware image of %d bytes refused: not a checked image of its declared length", tag,
                  int(image.size()));
        return KRET_INVALID_ARG;
    }
    const bool heartbeat = needsUpgradeHeartbeat();
    if (heartbeat) {
        // An interval of 20 s with 3 misses spans 60 s, against 20 s for the 5 and 4 set later. A
        // refusal ends the upgrade before the camera is asked to start it.
        const int answer = calls.setHeartbeat(handle, 20, 3);
        if (answer != kOk) {
            LOG_ERROR("%s up firm set heartbeat err %d", tag, answer);
            return KRET_LIB_ERROR;
        }
    }

    // Copied so that the flow keeps its own function if the caller's changes during the upgrade.
    const KUpgradeProgressCallback progress = progressIn;
    auto report = [&](KUpgradeFirmwareStep step, unsigned value) {
        if (progress)
            progress(step, value);
    };
    const TransferTimings t = timings();
    const QByteArray ip = device.getIPAddr().toUtf8();
    const QByteArray headerBytes = image.left(FirmwareFileHeader::kSize);
    // The cursor points into the bytes of the local image, which must therefore live until the
    // upload ends.
    UploadCursor cursor(image.constData() + FirmwareFileHeader::kSize, header.payloadLength, chunkSize(),
                        t.upgradeReportMs);
    // Must come before the loops, because cancelled() takes any other status as a cancel.
    device.setDevStatus(KDEV_UPGRADING);
    report(KUPGRADE_REQUESTED, 0);
    if (protocol.logUpgradeRequest)
        LOG_INFO("%s ready to request upgrade on device %s %s:%u handle %p", tag, ip.constData(),
                 kTextBytes(header.model).constData(), unsigned(header.version), handle);
    LOG_INFO("%s firmware %s %s, %u bytes", tag, kTextBytes(header.name).constData(),
             kTextBytes(header.kind).constData(), unsigned(header.payloadLength));

    // 0 while the flow goes on, else the point at which it failed.
    int failed = 0;
    // True from the start when no heartbeat was changed, so the ending has nothing to put back.
    bool heartbeatRestored = !heartbeat;
    int answer = calls.start(handle, headerBytes);
    if (answer != kOk) {
        report(KUPGRADE_REQUEST_FAILED, 0);
        if (protocol.handleInRequestRefusal)
            LOG_ERROR("%s request upgrade failed with %d on device %s handle %p", tag, answer, ip.constData(), handle);
        else
            LOG_ERROR("%s request upgrade failed with %d on device %s", tag, answer, ip.constData());
        // The camera did not accept the upgrade, so the ending neither stops it nor reboots; that
        // begins with 2.
        failed = 1;
    } else if ((report(KUPGRADE_UPLOAD_REQUESTING, 0), answer = calls.startTransfer(handle)) != kOk) {
        report(KUPGRADE_UPLOAD_START_FAILED, 0);
        LOG_ERROR("%s start upload upgrade data failed with %d on device %s", tag, answer, ip.constData());
        failed = 2;
    } else {
        report(KUPGRADE_UPLOAD_STARTED, 0);
        pause(t.startPauseMs);
        bool uploaded = false;
        ChunkRetry retry(t);
        // Each pass sends one chunk or ends the transfer, so cancel and connection are checked
        // before each chunk and each resend.
        while (!failed && !uploaded && !cancelled(KDEV_UPGRADING)) {
            if (!connected()) {
                // A lost connection gives the caller no progress step, only the failed result.
                failed = 3;
            } else if (cursor.left() == 0) {
                // Upload reports are spaced by upgradeReportMs, so the full 100 may still be owed
                // when the last chunk has gone.
                if (cursor.owesFullReport())
                    report(KUPGRADE_UPLOADING, 100);
                answer = calls.stopTransfer(handle);
                if (answer != kOk) {
                    LOG_ERROR("%s finish upload upgrade data failed with %d on device %s", tag, answer, ip.constData());
                    report(KUPGRADE_CHECK_FAILED, 0);
                    failed = 4;
                } else {
                    LOG_INFO("%s finish upload upgrade data success on device %s", tag, ip.constData());
                    report(KUPGRADE_UPLOAD_FINISHED, 0);
                    // Set only when the camera accepts the end of the transfer; sending all the
                    // bytes is not enough to reach the burn.
                    uploaded = true;
                }
            } else {
                // The cursor moves only after an accepted chunk, so a resend takes the same bytes
                // and length.
                const int n = cursor.nextLength();
                answer = calls.sendChunk(handle, cursor.next(), n);
                if (answer == kOk) {
                    retry.taken();
                    unsigned percent = 0;
                    if (cursor.advance(uint32_t(n), percent))
                        report(KUPGRADE_UPLOADING, percent);
                } else if (answer == protocol.retryAnswer && retry.allowed()) {
                    // allowed() has just counted this refusal, so 1 means the chunk's first one;
                    // repeats are not logged, which keeps a slow camera from filling the log.
                    if (retry.count() == 1)
                        LOG_ERROR("%s upload upgrade data failed with %d on device %s", tag, answer, ip.constData());
                    retry.wait();
                } else {
                    // The retry answer gets here only once its window has closed; other refusals
                    // come at once, without a resend.
                    if (answer == protocol.retryAnswer)
                        LOG_ERROR("%s upload upgrade data not taken after %d attempts in %lld ms on device %s", tag,
                                  retry.count(), retry.elapsedMs(), ip.constData());
                    else
                        LOG_ERROR("%s upload upgrade data failed with %d on device %s", tag, answer, ip.constData());
                    report(KUPGRADE_UPLOAD_FAILED, 0);
                    failed = 5;
                }
            }
        }
        // Cancelled, also right after the last chunk: no burn without the
        // camera's word that it holds the whole image.
        if (!failed && !uploaded)
            failed = 5;
    }

    // Only a burn seen to reach 100 changes this.
    KRetError result = KRET_FAILED;
    if (!failed) {
        report(KUPGRADE_BURN_REQUESTING, 0);
        answer = calls.burn(handle);
        if (answer != kOk) {
            LOG_ERROR("%s start burn failed with %d on device %s (%p)", tag, answer, ip.constData(), handle);
            report(KUPGRADE_BURN_REQUEST_FAILED, 0);
            failed = 6;
        }
    }
    if (!failed) {
        report(KUPGRADE_BURN_STARTED, 0);
        if (heartbeat) {
            // Marked before the answer is known: a refusal here is only logged, and the ending
            // does not try again.
            heartbeatRestored = true;
            answer = calls.setHeartbeat(handle, 5, 4);
            if (answer != kOk)
                LOG_ERROR("%s up firm set heartbeat err %d", tag, answer);
        }
        // The camera's percentage, reported only as it grows; done only when
        // the camera answers 100 itself. The burn ends by its deadline at the
        // latest, also with a camera that no longer answers.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(t.burnDeadlineMs);
        unsigned shown = 0;
        int misses = 0;
        bool burnt = false;
        while (!burnt && !cancelled(KDEV_UPGRADING)) {
            // Pausing first gives the camera time before the first poll and makes the connection
            // and deadline checks fresh for each question.
            pause(t.burnPollMs);
            if (!connected())
                break;
            if (Clock::now() >= deadline) {
                LOG_ERROR("%s burn not finished within %d s on device %s", tag, t.burnDeadlineMs / 1000, ip.constData());
                break;
            }
            unsigned percent = 0;
            answer = calls.burnProgress(handle, percent);
            // With the defaults, 20 unusable polls in a row end the wait, at least 20 s of pauses;
            // a single one is passed over.
            if (answer != kOk || percent > 100) {
                if (++misses >= t.burnMissesMax) {
                    LOG_ERROR("%s burn progress failed with %d on device %s %d times in a row", tag, answer,
                              ip.constData(), misses);
                    break;
                }
                continue;
            }
            misses = 0;
            // A lower value still clears the misses but is not shown. Answers 0, 40, 35, 40, 60
            // are reported as 0, 40, 40, 60, since an equal value passes.
            if (percent < shown)
                continue;
            shown = percent;
            report(KUPGRADE_BURNING, percent);
            if (percent == 100) {
                // The success path stops the upgrade here, since the ending does so only after a
                // failure.
                calls.stop(handle);
                burnt = true;
            }
        }
        if (burnt) {
            report(KUPGRADE_BURN_FINISHED, 0);
            LOG_INFO("%s upgrade success on device %s (%p)", tag, ip.constData(), handle);
            result = KRET_OK;
        } else {
            // Covers a cancel, a lost connection, the deadline and too many misses alike.
            failed = 7;
        }
    }

    if (failed) {
        // Reached with the longer heartbeat still set when the flow failed before the burn
        // started.
        if (!heartbeatRestored) {
            answer = calls.setHeartbeat(handle, 5, 4);
            if (answer != kOk)
                LOG_ERROR("%s up firm set heartbeat %d", tag, answer);
        }
        if (failed >= 2) {
            // Stop goes out before the reboot, which rebootIfOld sends only to an old camera that
            // is still connected.
            calls.stop(handle);
            rebootIfOld(handle);
        }
    }

    if (protocol.clearUpgradingMark)
        device.setDeviceUpgrading(false);
    // Also replaces the value a cancelling caller has set, so the device ends idle on every path
    // that began the upgrade.
    device.setDevStatus(KDEV_IDLE);
    LOG_INFO() << QString::fromLatin1(protocol.tag) + ' ' +
                      QString::fromLatin1(protocol.upgradeExited)
                          .arg(QString::fromUtf8(ip), QString::asprintf("%p", handle));
    return result;
}
