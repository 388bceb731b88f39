// The installer download and the start of a verified installer.
#include "ToolOTA.h"

#include "InstallerCheck.h"
#include "Logger.h"
#include "UpdateServer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

LOGGING_CATEGORY("ota")

namespace {
const int kConnectTimeout = 5;
const int kSignatureTimeout = 20;
// A signature file is 64 bytes; anything much larger is not one.
const qint64 kSignatureFileMax = 4096;
} // namespace

void ToolOTA::startUpgrade()
{
    m_upgradeStopped.store(false);
    m_installerComplete = false;
    QString version, url;
    if (!downloadAndParseVersionIni(&version, &url, reinterpret_cast<void *>(&upgradeStopCallback))) {
        LOG_ERROR("(tolota) download version fail");
        emit sig_abortUpgrade();
        return;
    }
    UpdateServer server;
    QString error;
    if (!UpdateServer::load(&server, &error)) {
        LOG_ERROR() << QStringLiteral("(tolota) update server settings: %1").arg(error);
        emit sig_abortUpgrade();
        return;
    }
    const QString fileName = QStringLiteral("%1-%2-%3.run").arg(m_application, m_architecture, version);
    const QString source = QStringLiteral("%1/%2").arg(url, fileName);
    m_installerPath = QStringLiteral("%1/%2").arg(m_downloadDir, fileName);

    // No total time-out: the low-speed rule still ends a stalled transfer.
    // A larger installer than the installation allows would fill the disk.
    if (!curlDownloadFile(source, m_installerPath, kConnectTimeout, 0,
                          reinterpret_cast<void *>(&curlProgressCallback), server.maxInstallerBytes)
        || !curlDownloadFile(source + QStringLiteral(".sig"), m_installerPath + QStringLiteral(".sig"),
                             kConnectTimeout, kSignatureTimeout, reinterpret_cast<void *>(&upgradeStopCallback),
                             kSignatureFileMax)) {
        emit sig_abortUpgrade();
        return;
    }
    const qint64 size = QFileInfo(m_installerPath).size();
    if (size <= 0) {
        LOG_ERROR() << QStringLiteral("(tolota) installer %1 is empty").arg(m_installerPath);
        emit sig_abortUpgrade();
        return;
    }
    m_installerComplete = true;
    // A server that announces no size still completes the caller's progress.
    emit sig_downloadProgress(double(size), double(size));
}

void ToolOTA::stopUpgrade()
{
    m_upgradeStopped.store(true);
    abortDownload();
}

int ToolOTA::curlProgressCallback(void *client, double dltotal, double dlnow, double ultotal, double ulnow)
{
    auto *tool = static_cast<ToolOTA *>(static_cast<OTABase *>(client));
    if (dltotal > 0)
        emit tool->sig_downloadProgress(dltotal, dlnow);
    return upgradeStopCallback(client, dltotal, dlnow, ultotal, ulnow);
}

int ToolOTA::upgradeStopCallback(void *client, double, double, double, double)
{
    // A stop between two downloads of one upgrade still ends the next one.
    return static_cast<ToolOTA *>(static_cast<OTABase *>(client))->m_upgradeStopped.load() ? 1 : 0;
}

bool ToolOTA::install()
{
    if (m_installerPath.isEmpty()) {
        LOG_ERROR("(tolota) program is empty");
        return false;
    }
    if (!m_installerComplete) {
        LOG_ERROR() << QStringLiteral("(tolota) %1 was not downloaded completely").arg(m_installerPath);
        return false;
    }
    QByteArray key;
    QString error;
    if (!loadPublisherKey(&key, &error)) {
        LOG_ERROR() << QStringLiteral("(tolota) %1").arg(error);
        return false;
    }
    QFile signatureFile(m_installerPath + QStringLiteral(".sig"));
    const QByteArray signature = signatureFile.open(QIODevice::ReadOnly) ? signatureFile.read(kSignatureSize + 1)
                                                                          : QByteArray();
    if (signature.size() != kSignatureSize) {
        LOG_ERROR() << QStringLiteral("(tolota) signature %1 is not %2 bytes").arg(signatureFile.fileName()).arg(kSignatureSize);
        return false;
    }
    // The bytes checked are the bytes started: a private copy nobody else can change.
    const QString copy = copyToPrivateDir(m_installerPath, m_downloadDir, &error);
    // The signature covers the name too: an older installer put under a newer name does not verify.
    if (copy.isEmpty()
        || !verifyInstallerSignature(copy, QFileInfo(m_installerPath).fileName(), signature, key, &error)) {
        if (!copy.isEmpty())
            removePrivateCopy(copy);
        LOG_ERROR() << QStringLiteral("(tolota) %1").arg(error);
        return false;
    }
    if (!QProcess::startDetached(copy, QStringList())) {
        LOG_ERROR() << QStringLiteral("(tolota) start %1 fail").arg(copy);
        removePrivateCopy(copy);
        return false;
    }
    LOG_INFO() << QStringLiteral("(tolota) started %1").arg(copy);
    return true;
}
