// Import of the held configuration or custom package: header, start of the
// transfer, the payload in chunks, end of the transfer, end of the import.
#include "PackageTransfer.h"

#include <thread>

#include "DeviceAbstract.h"
#include "Logger.h"
#include "PackageFiles.h"
#include "UploadCursor.h"

LOGGING_CATEGORY("kevrin")

namespace {

constexpr int kOk = 100;

// A package its check accepted, holding all the payload its header declares.
bool importable(const HeldPackagePtr &package)
{
    return package && package->header.accepted == 1 && package->header.payloadLength != 0 &&
           qint64(package->image.size()) >= qint64(package->header.payloadLength) + PackageFileHeader::kSize;
}

} // namespace

KRetError PackageTransfer::importPackage(bool custom, const KImportProgressCallback &progress)
{
    // The package as its check left it: a check running meanwhile publishes
    // a new one and leaves this copy whole.
    return importPackage(custom, custom ? PackageFiles::customPackage() : PackageFiles::configPackage(), progress);
}

KRetError PackageTransfer::importPackage(bool custom, const HeldPackagePtr &package,
                                         const KImportProgressCallback &progressIn)
{
    const char *word = custom ? "custom" : "config";
    const char *tag = protocol.tag;
    if (!sdkRunning())
        return KRET_NOT_INIT;
    void *handle = device.getConnectHandle();
    if (!handle) {
        LOG_ERROR("%s import %s handle is null", tag, word);
        return KRET_NOT_CONNECTED;
    }
    if (!importable(package)) {
        LOG_ERROR("%s no checked %s package to import", tag, word);
        return KRET_FAILED;
    }

    const KImportProgressCallback progress = progressIn;
    const int kind = custom ? 1 : 0;
    auto report = [&](KImportFileStep step, unsigned value) {
        if (progress)
            progress(kind, step, value);
    };
    const TransferTimings t = timings();
    const QByteArray ip = device.getIPAddr().toUtf8();
    const int chunk = chunkSize();
    LOG_INFO("%s ready to import file on device %s (%d)", tag, ip.constData(), chunk);

    device.setDevStatus(KDEV_IMPORTING);
    UploadCursor cursor(package->image.constData() + PackageFileHeader::kSize, package->header.payloadLength, chunk,
                        t.importReportMs);
    LOG_INFO("%s ready to import %s file on device %s (%p)", tag, word, ip.constData(), handle);
    LOG_INFO("%s %s package for %s, %u bytes", tag, word, kTextBytes(package->header.model).constData(),
             unsigned(package->header.payloadLength));

    KRetError result = KRET_FAILED;
    report(KIMPORT_REQUESTED, 0);
    int answer = calls.start(handle, package->headerBytes());
    if (answer != kOk) {
        report(KIMPORT_REQUEST_FAILED, 0);
        LOG_ERROR("%s start import file failed with %d on device %s (%p)", tag, answer, ip.constData(), handle);
    } else if ((report(KIMPORT_UPLOAD_REQUESTING, 0), answer = calls.startTransfer(handle)) != kOk) {
        report(KIMPORT_UPLOAD_START_FAILED, 0);
        LOG_ERROR("%s start upload file failed with %d on device %s", tag, answer, ip.constData());
        calls.stop(handle);
    } else {
        report(KIMPORT_UPLOAD_STARTED, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(t.startPauseMs));
        bool ended = false;
        while (!ended && !cancelled(KDEV_IMPORTING) && connected()) {
            if (cursor.left() == 0) {
                if (cursor.owesFullReport())
                    report(KIMPORT_UPLOADING, 100);
                // A camera that refuses the end of the transfer has not taken
                // the package: the import failed, as a refused chunk does.
                answer = calls.stopTransfer(handle);
                if (answer == kOk) {
                    LOG_INFO("%s import %s file success on device %s (%p)", tag, word, ip.constData(), handle);
                    report(KIMPORT_UPLOAD_FINISHED, 0);
                    result = KRET_OK;
                } else {
                    LOG_ERROR("%s finish import %s file answered %d on device %s", tag, word, answer, ip.constData());
                    report(KIMPORT_UPLOAD_FAILED, 0);
                }
                calls.stop(handle);
                ended = true;
                break;
            }
            const int n = cursor.nextLength();
            answer = calls.sendChunk(handle, cursor.next(), n);
            if (answer != kOk) {
                report(KIMPORT_UPLOAD_FAILED, 0);
                LOG_ERROR("%s upload file failed with %d on device %s", tag, answer, ip.constData());
                calls.stop(handle);
                ended = true;
                break;
            }
            unsigned percent = 0;
            if (cursor.advance(uint32_t(n), percent))
                report(KIMPORT_UPLOADING, percent);
        }
        // Cancelled or disconnected, also right after the last chunk: the
        // camera never got the end of the transfer, so nothing was imported.
        if (!ended)
            calls.stop(handle);
    }

    device.setDevStatus(KDEV_IDLE);
    LOG_INFO("%s device %s (%p) import file exited...", tag, ip.constData(), handle);
    return result;
}
