#pragma once
// Test certificates and publisher keys, made with the openssl command.
#include <QByteArray>
#include <QString>

namespace sulmotest {

class Pki
{
public:
    explicit Pki(const QString &dir) : m_dir(dir) {}

    // A self-signed CA "<name>.pem" with its key "<name>.key".
    bool makeCa(const QString &name, QString *error);
    // A server certificate signed by CA `ca`, for `altNames` ("IP:127.0.0.1,DNS:localhost").
    bool makeServer(const QString &name, const QString &ca, const QString &altNames, QString *error);

    QString cert(const QString &name) const { return m_dir + '/' + name + ".pem"; }
    QString key(const QString &name) const { return m_dir + '/' + name + ".key"; }

private:
    QString m_dir;
};

// An Ed25519 key pair of a publisher.
class SigningKey
{
public:
    bool make(const QString &dir, const QString &name, QString *error);
    // The 64-byte signature of the installer `file` published as `name`,
    // written to `signature`, made as the README tells a publisher to.
    bool sign(const QString &file, const QString &name, const QString &signature, QString *error) const;

    QByteArray publicKeyHex() const { return m_publicHex; }

private:
    QString m_keyFile;
    QByteArray m_publicHex;
};

} // namespace sulmotest
