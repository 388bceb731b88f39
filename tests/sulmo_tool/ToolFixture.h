#pragma once
// A ToolOTA of the test's own against vsftpd, with a publisher key, a signed
// installer script and a recorder of everything the service announces.
#include "ToolOTA.h"
#include "UpdateServerFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>

#include <memory>

namespace sulmotest {

// Signals of the service, as they reach the test's thread.
struct ToolRecord : QObject
{
    struct Notice
    {
        qint64 atMs;
        QString version;
        bool active;
    };
    QElapsedTimer clock;
    QList<Notice> notices;
    QList<QPair<double, double>> progress;
    int aborts = 0;

    explicit ToolRecord(ToolOTA *tool)
    {
        clock.start();
        connect(tool, &ToolOTA::sig_lastestVersionNotify, this,
                [this](QString version, bool active) { notices.append({clock.elapsed(), version, active}); });
        connect(tool, &ToolOTA::sig_downloadProgress, this,
                [this](double total, double now) { progress.append({total, now}); });
        connect(tool, &ToolOTA::sig_abortUpgrade, this, [this] { ++aborts; });
    }
};

class ToolFixture : public UpdateServerFixture
{
protected:
    static constexpr const char *kApp = "Zendrel";
    static constexpr const char *kArch = "x64";

    void SetUp() override;
    void TearDown() override;

    // Starts vsftpd (rate-limited when `maxRate` > 0) and names it in the login file.
    void startUpdateServer(int maxRate = 0);
    // version.ini on the server: `body` is the whole file.
    void putVersionIni(const QByteArray &body);
    // version.ini announcing `version` in the folder "tools/zendrel" of the
    // server at `port` (0: vsftpd's).
    void announce(const QString &version, int port = 0);
    QString installerName(const QString &version) const;
    // An installer script that writes its own path into the marker file.
    QByteArray installerScript() const;
    // Puts the installer of `version` and, when `key` is given, its signature
    // (made for the installer of `signedVersion` when given).
    void putInstaller(const QString &version, const QByteArray &bytes, const SigningKey *key,
                      const QString &signedVersion = QString());

    // Waits for the service's thread to reach the end of its queue and for
    // every signal emitted until then to reach the recorder.
    void settle();

    QString downloadDir() const { return QCoreApplication::applicationDirPath() + "/download"; }
    QString marker() const { return path("installer-ran"); }

    SigningKey m_key;
    std::unique_ptr<ToolOTA> m_tool;
    std::unique_ptr<ToolRecord> m_record;
};

} // namespace sulmotest
