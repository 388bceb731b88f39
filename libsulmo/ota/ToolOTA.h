#pragma once
// The station's self-updater: on a thread of its own it checks the update
// server for the newest version of an application (on demand and on two
// timers), downloads that version's installer with progress and starts it
// once its signature verifies. Several methods are called by name through
// QMetaObject::invokeMethod, so their names are part of the interface.
#include "OTABase.h"
#include "sulmo_export.h"

#include <QScopedPointer>
#include <QSharedPointer>
#include <QString>
#include <QThread>

#include <atomic>

class QTimer;

class SULMO_EXPORT ToolOTA : public OTABase
{
    Q_OBJECT

public:
    explicit ToolOTA(QObject *parent = nullptr);
    ~ToolOTA() override;

    static ToolOTA *Instance();
    static QScopedPointer<ToolOTA> self;

    // Starts the service's thread; the first automatic check comes
    // `firstCheckMs` after it when `autoCheck` is set, then every `periodMs`.
    bool open(const QString &application, const QString &architecture, bool autoCheck, int firstCheckMs,
              int periodMs);
    // Ends a running download and the thread; waits for it.
    void close();

signals:
    void sig_lastestVersionNotify(QString version, bool active);
    void sig_downloadProgress(double dltotal, double dlnow);
    void sig_abortUpgrade();

private slots:
    void started();
    void finished();

public:
    Q_INVOKABLE void startAutoCheck();
    Q_INVOKABLE void stopAutoCheck();
    Q_INVOKABLE void queryLastestVersion(bool active);
    Q_INVOKABLE void queryLastestVersion();
    Q_INVOKABLE void startUpgrade();
    Q_INVOKABLE void stopUpgrade();
    Q_INVOKABLE bool install();

private:
    SULMO_HIDDEN bool downloadAndParseVersionIni(QString *version, QString *url, void *progressFunction);
    SULMO_HIDDEN static int curlProgressCallback(void *client, double dltotal, double dlnow, double ultotal, double ulnow);
    SULMO_HIDDEN static int upgradeStopCallback(void *client, double dltotal, double dlnow, double ultotal, double ulnow);

    QString m_application;
    QString m_architecture;
    bool m_autoCheck = false;
    int m_firstCheckMs = 0;
    int m_periodMs = 0;
    QString m_downloadDir;
    QString m_installerPath;
    QThread m_thread;
    QSharedPointer<QTimer> m_firstCheckTimer;
    QSharedPointer<QTimer> m_periodTimer;

    // Set only when the last startUpgrade fetched the installer and its signature.
    bool m_installerComplete = false;
    // Set by stopUpgrade; ends every download of the running upgrade.
    std::atomic<bool> m_upgradeStopped{false};
};
