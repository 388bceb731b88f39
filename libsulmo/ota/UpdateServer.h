#pragma once
// The update server as the installation names it: group [update] of the
// station's login file (host, port, user, password, caFile, publicKey). None
// of it is compiled in, and the password is never logged.
#include <QByteArray>
#include <QString>

struct UpdateServer
{
    static constexpr int kFactoryPort = 1231;
    // The largest installer downloaded, in MiB, unless "maxInstallerMiB" says otherwise.
    static constexpr int kDefaultMaxInstallerMiB = 512;
    static constexpr int kLargestMaxInstallerMiB = 65536;

    QString host;
    int port = kFactoryPort;
    QByteArray user;
    QByteArray password;
    QString caFile; // empty: the system's trust store
    qint64 maxInstallerBytes = qint64(kDefaultMaxInstallerMiB) << 20;

    // Reads the server values; `error` names the file and key, never a value.
    static bool load(UpdateServer *server, QString *error);

    // "ftp://host:port" followed by `path` (which starts with "/").
    QString url(const QString &path) const;

    // True only for an "ftp" URL on this host and port without user
    // information; `reason` says why not.
    bool accepts(const QString &url, QString *reason) const;
};

// The publisher's Ed25519 public key (32 raw bytes) from "publicKey" (64 hex
// digits) of the same group.
bool loadPublisherKey(QByteArray *key, QString *error);

// `url` as it may be logged: without any user information.
QString loggableUrl(const QString &url);
