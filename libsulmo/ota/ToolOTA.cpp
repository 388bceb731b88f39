/*
 * Looks up the announced version of one application in the update server's version.ini and reports
 * it by signal. open() stores the application and the timing and starts a worker thread, where
 * started() makes two timers: one for the first check and one for the periodic checks after it.
 * Timer checks and requested checks meet in queryLastestVersion(bool), which downloads, parses and
 * emits. close() stops the thread, and finished() releases the timers.
 */
#include "ToolOTA.h"

#include "DownloadFolder.h"
#include "Logger.h"
#include "UpdateIni.h"
#include "UpdateServer.h"
#include "VersionText.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

LOGGING_CATEGORY("ota")

QScopedPointer<ToolOTA> ToolOTA::self;

ToolOTA::ToolOTA(QObject *parent) : OTABase(parent), m_downloadDir(makeDownloadFolder())
{
    m_thread.setObjectName(QStringLiteral("ToolOTA"));
}

ToolOTA::~ToolOTA()
{
    close();
}

ToolOTA *ToolOTA::Instance()
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    if (self.isNull())
        self.reset(new ToolOTA(nullptr));
    return self.data();
}

bool ToolOTA::open(const QString &application, const QString &architecture, bool autoCheck, int firstCheckMs,
                   int periodMs)
{
    if (application.isEmpty() || architecture.isEmpty()) {
        LOG_ERROR() << QStringLiteral("(tolota) open param (%1:%2) err").arg(application, architecture);
        return false;
    }
    if (m_thread.isRunning()) {
        LOG_WARNING("(tolota) already open");
        return false;
    }
    // Set before the thread starts, since started() and the checks read them there.
    m_application = application;
    m_architecture = architecture;
    m_autoCheck = autoCheck;
    m_firstCheckMs = firstCheckMs;
    m_periodMs = periodMs;
    startOnThread(m_thread, &ToolOTA::started, &ToolOTA::finished);
    return true;
}

void ToolOTA::close()
{
    stopOnThread(m_thread);
}

void ToolOTA::started()
{
    // Both timers are made even without automatic checks, so that startAutoCheck() has something
    // to start later.
    m_firstCheckTimer.reset(new QTimer);
    m_firstCheckTimer->setInterval(m_firstCheckMs);
    connect(m_firstCheckTimer.data(), &QTimer::timeout, this, [this] {
        // Stopping the timer makes this a one-time check. The query blocks until the download
        // ends, so the period counts from there: with 5000 and 3600000 ms the second check comes
        // an hour after the first one finished.
        m_firstCheckTimer->stop();
        queryLastestVersion(false);
        // After a repeated startAutoCheck() the periodic timer may already be running; its rhythm
        // is then kept.
        if (!m_periodTimer->isActive())
            m_periodTimer->start();
    });
    m_periodTimer.reset(new QTimer);
    m_periodTimer->setInterval(m_periodMs);
    connect(m_periodTimer.data(), &QTimer::timeout, this, [this] { queryLastestVersion(false); });
    if (m_autoCheck)
        m_firstCheckTimer->start();
}

void ToolOTA::finished()
{
    stopAutoCheck();
    // Released here, on the thread that made them.
    m_firstCheckTimer.reset();
    m_periodTimer.reset();
}

// Restarts the wait for the first check from zero; before started() has run there is no timer and
// nothing happens. It works on the timers directly, so it belongs on the service's thread, like
// stopAutoCheck().
void ToolOTA::startAutoCheck()
{
    if (m_firstCheckTimer) {
        m_firstCheckTimer->stop();
        m_firstCheckTimer->start();
    }
}

void ToolOTA::stopAutoCheck()
{
    // Null timers are skipped, so this is harmless before the start. A check already in progress
    // is not ended by it.
    for (const QSharedPointer<QTimer> &timer : {m_firstCheckTimer, m_periodTimer})
        if (timer && timer->isActive())
            timer->stop();
}

// The signal is emitted on failure too, with an empty version, so a receiver gets an answer to
// each query. `active` is passed on to tell a requested check from a timed one; the parsed URL is
// dropped here.
void ToolOTA::queryLastestVersion(bool active)
{
    QString version, url;
    if (!downloadAndParseVersionIni(&version, &url, nullptr)) {
        LOG_WARNING("(tolota) query version fail");
        version.clear();
    }
    emit sig_lastestVersionNotify(version, active);
}

// The download runs on the calling thread, so a direct call blocks until it ends.
void ToolOTA::queryLastestVersion()
{
    queryLastestVersion(true);
}

// Allows 5 seconds to connect and 20 for the whole transfer. On false `version` is untouched, but
// `url` may already have been written.
bool ToolOTA::downloadAndParseVersionIni(QString *version, QString *url, void *progressFunction)
{
    UpdateServer server;
    QString error;
    const QString local = m_downloadDir + QStringLiteral("/version.ini");
    if (!UpdateServer::load(&server, &error)) {
        LOG_WARNING() << QStringLiteral("(tolota) update server settings: %1").arg(error);
        return false;
    }
    if (!curlDownloadFile(server.url(QStringLiteral("/tools/version.ini")), local, 5, 20, progressFunction,
                          kIniFileMax)) {
        LOG_WARNING("(tolota) download private com version ini failed!");
        return false;
    }
    // Read into a local first, so a value that fails the check does not reach the caller.
    QString announced;
    readVersionIni(local, m_application, &announced, url);
    // Lines that are no keys (a comment, a byte-order mark, a line without
    // "=") do not hide the keys; the values themselves are checked. The
    // version becomes part of a file name and a URL.
    if (!isVersionText(announced)) {
        LOG_WARNING() << QStringLiteral("(tolota) version.ini names no valid version of %1").arg(m_application);
        return false;
    }
    *version = announced;
    return true;
}
