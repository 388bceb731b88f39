#pragma once
// Uploads a camera's packages on a thread of its own, one object per import,
// reporting every step into the camera's test log.
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "KEnums.h"
#include "KNetDevice.h"

struct ImportFilePara;

class IPCUpgradeWorker : public QObject
{
    Q_OBJECT
public:
    IPCUpgradeWorker();
    ~IPCUpgradeWorker() override;

    // Before the thread starts.
    void setDevice(const QSharedPointer<KNetDevice> &device);
    // The packages the uploads send, taken when the import was asked for.
    void setPackages(const KNetDevice::ImportPackages &packages);

    // The test-log line of an import step: text (empty for an unknown step)
    // and level. kind 0 configuration, otherwise custom.
    static int importStepText(int kind, KImportFileStep step, unsigned value, QString &text);
    // The same for a firmware upgrade; an unknown step leaves text unchanged.
    static int firmwareStepText(KUpgradeFirmwareStep step, unsigned value, QString &text);

    // Makes the import thread of a camera and starts it: the custom package
    // first when both are imported, each the one in `packages`. The thread quits itself after its last
    // upload; as it ends the worker is deleted, the thread object is handed
    // to the set-up thread for deletion, and AppEvent::sig_importFileFinished
    // is announced.
    static void startImport(const QSharedPointer<KNetDevice> &device, const ImportFilePara &p,
                            const KNetDevice::ImportPackages &packages);
    // Waits at most waitMs (-1: without limit) until no import worker is
    // left, then deletes the thread objects not deleted yet; true once none
    // is left. The program's end calls it after the set-up thread ended.
    static bool waitForImports(int waitMs);

signals:
    void sig_importConfigDone();
    void sig_importCustomDone();

public slots:
    void slot_importConfig();
    void slot_importCustom();

private:
    using Import = KRetError (KNetDevice::*)(const KNetDevice::ImportPackages &,
                                             const std::function<void(int, KImportFileStep, unsigned)> &);
    void runImport(Import import, const char *errText);

    QSharedPointer<KNetDevice> m_device;
    KNetDevice::ImportPackages m_packages;
};
