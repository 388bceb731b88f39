#pragma once
// Remote configuration: on a thread of its own, downloads the update server's
// configuration file at start and then periodically, and announces the lowest
// camera firmware version that speaks the second version of the camera
// protocol.
#include "OTABase.h"
#include "sulmo_export.h"

#include <QScopedPointer>
#include <QSharedPointer>
#include <QString>
#include <QThread>

class QTimer;

class SULMO_EXPORT ConfigOTA : public OTABase
{
    Q_OBJECT

public:
    explicit ConfigOTA(QObject *parent = nullptr);
    ~ConfigOTA() override;

    static ConfigOTA *Instance();
    static QScopedPointer<ConfigOTA> self;

    // `retryMs` until the first successful download, `refreshMs` after it.
    bool open(int retryMs, int refreshMs);
    void close();

signals:
    void sig_IPCMinFwForVukcV2(QString version);

private slots:
    void onStarted();
    void onFinished();
    void onTimeout();

private:
    SULMO_HIDDEN bool downloadAndParseConfigIni();
    SULMO_HIDDEN void pollEvery(int intervalMs);

    int m_retryMs = 0;
    int m_refreshMs = 0;
    QString m_downloadDir;
    QThread m_thread;
    QSharedPointer<QTimer> m_timer;
};
