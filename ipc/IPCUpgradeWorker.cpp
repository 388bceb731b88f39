#include "IPCUpgradeWorker.h"

#include "AppEvent.h"
#include "IPCCommands.h"
#include "IPCEvent.h"
#include "IPCSetupWorker.h"
#include "KNetDevice.h"
#include "Logger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

LOGGING_CATEGORY("main")

namespace {

// Import workers alive, so that the program's end waits for their devices,
// and the import threads not yet deleted. Whoever takes a thread out of the
// set deletes it: the set-up thread after its end, or the program's end.
QMutex g_liveLock;
QWaitCondition g_liveGone;
int g_live = 0;
QSet<QThread *> g_threads;

void reapThread(QThread *thread)
{
    {
        QMutexLocker l(&g_liveLock);
        if (!g_threads.remove(thread))
            return;
    }
    thread->wait();
    delete thread;
}

} // namespace

IPCUpgradeWorker::IPCUpgradeWorker()
{
    QMutexLocker l(&g_liveLock);
    ++g_live;
}

IPCUpgradeWorker::~IPCUpgradeWorker()
{
    m_device.reset();
    m_packages = {};
    QMutexLocker l(&g_liveLock);
    if (--g_live == 0)
        g_liveGone.wakeAll();
}

void IPCUpgradeWorker::setDevice(const QSharedPointer<KNetDevice> &device)
{
    m_device = device;
}

void IPCUpgradeWorker::setPackages(const KNetDevice::ImportPackages &packages)
{
    m_packages = packages;
}

bool IPCUpgradeWorker::waitForImports(int waitMs)
{
    QDeadlineTimer deadline(waitMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(waitMs));
    QSet<QThread *> threads;
    {
        QMutexLocker l(&g_liveLock);
        while (g_live > 0)
            if (!g_liveGone.wait(&g_liveLock, deadline) && g_live > 0)
                return false;
        threads.swap(g_threads);
    }
    // The workers are gone, so each thread is past its end; the set-up
    // thread that would delete them may have ended already.
    for (QThread *thread : qAsConst(threads)) {
        thread->wait();
        delete thread;
    }
    return true;
}

namespace {

struct StepText
{
    int step;
    const char *text; // "%1" takes the percentage
    int level;
};

// The upload steps, alike in imports and firmware upgrades. A failed upload
// is information: the camera may still take the package.
const StepText kUploadSteps[] = {
    {2, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "RequestUploadData"), 0},
    {3, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "StartUploadDataFail"), 2},
    {4, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "StartUploadData"), 0},
    {5, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "Uploading %1%"), 0},
    {6, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "UploadSuccess"), 0},
    {7, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "UploadFail"), 0},
    {8, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "VerifyDataFail"), 2},
};

const StepText kFirmwareSteps[] = {
    {0, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "FirmUpRequest"), 0},
    {1, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "FirmUpRequestFail"), 2},
    {9, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "RequestBurnData"), 0},
    {10, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "BurnRequestFail"), 2},
    {11, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "StartBurnData"), 0},
    {12, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "BurnStep %1%"), 0},
    {13, QT_TRANSLATE_NOOP("IPCUpgradeWorker", "BurnFinish"), 0},
};

template <size_t N>
const StepText *findStep(const StepText (&table)[N], int step)
{
    for (const StepText &t : table)
        if (t.step == step)
            return &t;
    return nullptr;
}

int stepLine(const StepText &t, unsigned value, QString &text)
{
    text = QCoreApplication::translate("IPCUpgradeWorker", t.text);
    if (text.contains(QLatin1String("%1")))
        text = text.arg(value);
    return t.level;
}

} // namespace

int IPCUpgradeWorker::importStepText(int kind, KImportFileStep step, unsigned value, QString &text)
{
    const QString k = kind != 0 ? tr("Custom") : tr("Config");
    if (step == KIMPORT_REQUESTED) {
        text = tr("Import%1Request").arg(k);
        return 0;
    }
    if (step == KIMPORT_REQUEST_FAILED) {
        text = tr("Import%1RequestFail").arg(k);
        return 2;
    }
    if (const StepText *t = findStep(kUploadSteps, int(step)))
        return stepLine(*t, value, text);
    text.clear();
    return 0;
}

int IPCUpgradeWorker::firmwareStepText(KUpgradeFirmwareStep step, unsigned value, QString &text)
{
    const StepText *t = findStep(kUploadSteps, int(step));
    if (!t)
        t = findStep(kFirmwareSteps, int(step));
    return t ? stepLine(*t, value, text) : 0;
}

void IPCUpgradeWorker::runImport(Import import, const char *errText)
{
    const QString serial = m_device->serialNumber();
    auto progress = [serial](int kind, KImportFileStep step, unsigned value) {
        QString text;
        const int level = importStepText(kind, step, value, text);
        emit IPCEvent::Instance()->sig_cmdResult(serial, level, text);
    };
    const KRetError r = (m_device.data()->*import)(m_packages, progress);
    // The step texts are the operator's report; a failure before the first
    // step leaves its trace here.
    if (r != KRET_OK)
        LOG_ERROR().noquote() << "(iupgwk)" << QLatin1String(errText) + QString::number(int(r));
}

void IPCUpgradeWorker::slot_importConfig()
{
    runImport(&KNetDevice::importConfigFile, "import config file err ");
    emit sig_importConfigDone();
}

void IPCUpgradeWorker::slot_importCustom()
{
    runImport(&KNetDevice::importCustomFile, "import custom file err ");
    emit sig_importCustomDone();
}

void IPCUpgradeWorker::startImport(const QSharedPointer<KNetDevice> &device, const ImportFilePara &p,
                                   const KNetDevice::ImportPackages &packages)
{
    auto *thread = new QThread;
    {
        QMutexLocker l(&g_liveLock);
        g_threads.insert(thread);
    }
    thread->setObjectName(QStringLiteral("import"));
    auto *worker = new IPCUpgradeWorker;
    worker->setDevice(device);
    worker->setPackages(packages);
    // The last upload quits its own thread: a quit sent to the set-up thread
    // would never run once that thread has ended.
    auto quit = [thread] { thread->quit(); };
    if (p.importCustom) {
        connect(thread, &QThread::started, worker, &IPCUpgradeWorker::slot_importCustom);
        if (p.importConfig)
            connect(worker, &IPCUpgradeWorker::sig_importCustomDone, worker, &IPCUpgradeWorker::slot_importConfig);
        else
            connect(worker, &IPCUpgradeWorker::sig_importCustomDone, worker, quit);
    } else {
        connect(thread, &QThread::started, worker, &IPCUpgradeWorker::slot_importConfig);
    }
    if (p.importConfig)
        connect(worker, &IPCUpgradeWorker::sig_importConfigDone, worker, quit);
    // The worker goes on its own thread as that thread ends; the thread object
    // on the set-up thread, which outlives every thread object it is sent.
    connect(thread, &QThread::finished, worker, [worker, thread] {
        worker->deleteLater();
        QMetaObject::invokeMethod(IPCSetupWorker::Instance(), [thread] { reapThread(thread); }, Qt::QueuedConnection);
        emit AppEvent::Instance()->sig_importFileFinished();
    });
    worker->moveToThread(thread);
    thread->start(QThread::InheritPriority);
}
