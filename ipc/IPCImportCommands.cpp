// The package commands: checking the packages the operator chose, and
// importing them into a camera on a thread of their own.
#include "IPCSetupWorker.h"

#include "IPCEvent.h"
#include "IPCLogText.h"
#include "IPCSetupSupport.h"
#include "IPCUpgradeWorker.h"

#include <QCoreApplication>

using namespace ipcsetup;

namespace {

// Paths as they enter the log: bounded, control characters replaced.
constexpr size_t kPathLogSize = 1024;

ImportFilePara importPara(const QVariant &v)
{
    return v.canConvert<ImportFilePara>() ? v.value<ImportFilePara>() : ImportFilePara{};
}

void logCheckFailed(const QString &path)
{
    logErrorText(QStringLiteral("%1 check failed").arg(ipcLogText(path, kPathLogSize)));
}

// A package that cannot be imported ends the window's test session.
void refuseImport(const char *popupText)
{
    IPCEvent *hub = IPCEvent::Instance();
    emit hub->sig_exitTest();
    emit hub->sig_errorPopup(QObject::tr(popupText));
}

} // namespace

// No camera is involved: the checks hold the packages for the next imports.
template <>
int IPCSetupWorker::handleCommandImpl<CMD_CHECK_IMPORT_FILE>(const QVariant &var1, const QVariant &,
                                                              const QVariant &)
{
    IPCEvent *hub = IPCEvent::Instance();
    const ImportFilePara p = importPara(var1);
    const struct
    {
        int fileType;
        const QString &path;
        KRetError (*check)(const QString &);
    } files[] = {{0, p.configFile, &KNetDevice::checkConfigFile}, {1, p.customFile, &KNetDevice::checkCustomFile}};
    for (const auto &f : files) {
        if (f.path.isEmpty())
            continue;
        if (f.check(f.path) != KRET_OK) {
            logCheckFailed(f.path);
            emit hub->sig_checkFileResult(f.fileType, f.path, false);
            return -1;
        }
        emit hub->sig_checkFileResult(f.fileType, f.path, true);
    }
    if (p.importConfig && p.importCustom && !p.configFile.isEmpty() && !p.customFile.isEmpty() &&
        !KNetDevice::isConfigCustomFileModelMatched()) {
        emit hub->sig_fileModelNotMatched();
        logErrorText(QStringLiteral("config custom file not matched"));
        return -1;
    }
    return 0;
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_IMPORT_FILE>(const QVariant &var1, const QVariant &var2, const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    IPCEvent *hub = IPCEvent::Instance();
    const ImportFilePara p = importPara(var2);
    if (p.importConfig && KNetDevice::checkConfigFile(p.configFile) != KRET_OK) {
        logCheckFailed(p.configFile);
        refuseImport(QT_TRANSLATE_NOOP("QObject", "ConfigFileInvalid"));
        return -2;
    }
    if (p.importCustom && KNetDevice::checkCustomFile(p.customFile) != KRET_OK) {
        logCheckFailed(p.customFile);
        refuseImport(QT_TRANSLATE_NOOP("QObject", "CustomFileInvalid"));
        return -3;
    }
    // What the checks above accepted, taken now for the model checks and the
    // uploads: a check of other files while the import runs changes nothing
    // that is sent.
    const KNetDevice::ImportPackages packages = KNetDevice::importPackages();
    if (!p.importConfig && !p.importCustom) {
        emit hub->sig_exitTest();
        logErrorText(QStringLiteral("invalid param: import=%1, custom=%2").arg(int(p.importConfig)).arg(int(p.importCustom)));
        return -4;
    }
    if (p.importCustom && !device->isCustomFileModelMatched(packages)) {
        emit hub->sig_exitTest();
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "CustomFileInvalid"));
        return -5;
    }
    if (p.importConfig && !device->isConfigFileModelMatched(packages)) {
        emit hub->sig_exitTest();
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "ConfigFileInvalid"));
        return -6;
    }
    IPCUpgradeWorker::startImport(device, p, packages);
    return 0;
}
