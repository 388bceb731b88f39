/*
 * Polls the update server for config.ini on a worker thread and emits the firmware version read
 * from it. open() stores the two intervals and starts the thread, onStarted() makes the timer
 * there and tries at once, and each timeout tries again. The first success switches the timer from
 * the retry to the refresh interval. close() ends the download and the thread, and onFinished()
 * releases the timer.
 */
#include "ConfigOTA.h"

#include "DownloadFolder.h"
#include "Logger.h"
#include "UpdateIni.h"
#include "UpdateServer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

LOGGING_CATEGORY("ota")

namespace {
// An interval of 0 would download back to back against the update server.
constexpr int kShortestPollMs = 1000;
} // namespace

QScopedPointer<ConfigOTA> ConfigOTA::self;

ConfigOTA::ConfigOTA(QObject *parent) : OTABase(parent), m_downloadDir(makeDownloadFolder())
{
    m_thread.setObjectName(QStringLiteral("ConfigOTA"));
}

ConfigOTA::~ConfigOTA()
{
    close();
}

ConfigOTA *ConfigOTA::Instance()
{
    // Held across the test and the creation, so two threads asking first still get one object.
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    if (self.isNull())
        self.reset(new ConfigOTA(nullptr));
    return self.data();
}

bool ConfigOTA::open(int retryMs, int refreshMs)
{
    if (retryMs < 0 || refreshMs < 0) {
        LOG_ERROR("(cfgota) open param (%d:%d) err", retryMs, refreshMs);
        return false;
    }
    if (m_thread.isRunning()) {
        LOG_WARNING("(cfgota) already open");
        return false;
    }
    // Written before the thread starts, because onStarted() reads both over there.
    m_retryMs = retryMs;
    m_refreshMs = refreshMs;
    startOnThread(m_thread, &ConfigOTA::onStarted, &ConfigOTA::onFinished);
    return true;
}

void ConfigOTA::close()
{
    stopOnThread(m_thread);
}

void ConfigOTA::onStarted()
{
    // Made here and not in the constructor, since a QTimer has to be started and stopped on the
    // thread it belongs to.
    m_timer.reset(new QTimer);
    connect(m_timer.data(), &QTimer::timeout, this, &ConfigOTA::onTimeout, Qt::UniqueConnection);
    // The retry timer is armed before the first attempt, so a failed attempt is followed by
    // another.
    pollEvery(m_retryMs);
    if (downloadAndParseConfigIni())
        pollEvery(m_refreshMs);
}

void ConfigOTA::onTimeout()
{
    // A failure leaves the interval alone: after one success, later failures are also retried at
    // the refresh interval.
    if (downloadAndParseConfigIni())
        pollEvery(m_refreshMs);
}

void ConfigOTA::onFinished()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
}

void ConfigOTA::pollEvery(int intervalMs)
{
    // open() accepts 0, which becomes 1000 ms here; 60000 stays 60000.
    m_timer->setInterval(std::max(intervalMs, kShortestPollMs));
    m_timer->start();
}

bool ConfigOTA::downloadAndParseConfigIni()
{
    UpdateServer server;
    QString error;
    const QString local = m_downloadDir + QStringLiteral("/config.ini");
    if (!UpdateServer::load(&server, &error)) {
        LOG_WARNING() << QStringLiteral("(cfgota) update server settings: %1").arg(error);
        return false;
    }
    if (!curlDownloadFile(server.url(QStringLiteral("/tools/config.ini")), local, 5, 20, nullptr, kIniFileMax)) {
        LOG_WARNING("(cfgota) download private com config.ini failed");
        return false;
    }
    emit sig_IPCMinFwForVukcV2(readConfigIniMinFirmware(local));
    return true;
}
