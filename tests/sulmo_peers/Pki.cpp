/*
 * Makes short-lived keys, certificates and signatures by running the openssl command and leaving
 * the results as files in a folder the caller names. The CA has to exist before a server
 * certificate that names it, because signing reads the CA's certificate and key back from that
 * folder. A publisher key likewise needs make before sign, which finds the private key through the
 * path make remembered.
 */
#include "Pki.h"

#include "TestFiles.h"

#include <QRandomGenerator>

namespace sulmotest {

namespace {
const QString kOpenssl = QStringLiteral("openssl");
// -nodes leaves the private key unencrypted, so openssl does not stop to ask for a passphrase.
const QStringList kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
} // namespace

bool Pki::makeCa(const QString &name, QString *error)
{
    return run(kOpenssl,
               QStringList{"req", "-x509"} + kEcKey
                   + QStringList{"-keyout", key(name), "-out", cert(name), "-days", "2", "-subj", "/CN=" + name,
                                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"},
               error);
}

bool Pki::makeServer(const QString &name, const QString &ca, const QString &altNames, QString *error)
{
    const QString request = m_dir + '/' + name + ".csr";
    // The extensions go through a file because the signing command below reads them with -extfile;
    // it must be written before that command runs.
    const QString extensions = m_dir + '/' + name + ".ext";
    if (!writeFile(extensions, QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\n"
                                              "extendedKeyUsage=serverAuth\n")
                                   .arg(altNames)
                                   .toUtf8()))
        return false;
    // bounded excludes its upper end, so the serial lies between 1 and 2^30 - 1.
    const QString serial = QString::number(QRandomGenerator::global()->bounded(1, 1 << 30));
    return run(kOpenssl,
               QStringList{"req", "-new"} + kEcKey
                   + QStringList{"-keyout", key(name), "-out", request, "-subj", "/CN=" + name},
               error)
           && run(kOpenssl,
                  {"x509", "-req", "-in", request, "-CA", cert(ca), "-CAkey", key(ca), "-set_serial", serial,
                   "-days", "2", "-extfile", extensions, "-out", cert(name)},
                  error);
}

bool SigningKey::make(const QString &dir, const QString &name, QString *error)
{
    m_keyFile = dir + '/' + name + ".pem";
    const QString der = dir + '/' + name + ".pub.der";
    if (!run(kOpenssl, {"genpkey", "-algorithm", "ed25519", "-out", m_keyFile}, error)
        || !run(kOpenssl, {"pkey", "-in", m_keyFile, "-pubout", "-outform", "DER", "-out", der}, error))
        return false;
    // The DER public key ends with the 32 raw key bytes.
    m_publicHex = readFile(der).right(32).toHex();
    // 32 bytes give 64 hex digits. An unreadable or short file gives fewer and so false, with
    // `error` left as it was.
    return m_publicHex.size() == 64;
}

bool SigningKey::sign(const QString &file, const QString &name, const QString &signature, QString *error) const
{
    // The publisher's commands: the name and the bytes' SHA-512 (coreutils),
    // signed by the openssl command.
    const QString script = QStringLiteral(
        "printf '%s\\n%s\\n' \"$1\" \"$(sha512sum < \"$2\" | cut -d' ' -f1)\" > \"$3.txt\" && "
        "openssl pkeyutl -sign -rawin -inkey \"$4\" -in \"$3.txt\" -out \"$3\"");
    // sh takes the argument after the script as $0, hence the extra "sh"; name, file, signature
    // and key file then arrive as $1 to $4. Passed this way, spaces or quotes in a path are not
    // parsed as shell text.
    return run(QStringLiteral("sh"), {"-c", script, "sh", name, file, signature, m_keyFile}, error);
}

} // namespace sulmotest
