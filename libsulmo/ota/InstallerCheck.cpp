/*
 * Copies an installer into a fresh private directory and checks an Ed25519 signature over its name
 * and hash. The intended path is copyToPrivateDir(), then verifyInstallerSignature() on the
 * returned path, and removePrivateCopy() when the copy is no longer needed. Verification hashes
 * the file in pieces, builds the signed text with installerSignedText() and hands it to
 * verifyEd25519(). No state is kept between calls; functions that take an `error` pointer write
 * through it on failure without testing it for null.
 */
#include "InstallerCheck.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to run before another system call can overwrite it; copyFile() therefore
// closes its input only after building the message. The three-argument arg() fills all places in
// one pass, so a "%1" inside a path is left as text.
QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// A write may take fewer bytes than offered: if 40000 of 65536 are accepted, the next round offers
// the remaining 25536. An interrupted call is repeated, and a result of 0 counts as failure, so
// the loop cannot spin without progress.
bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Copies `from` into the new file `to` (created, never followed or reused).
bool copyFile(const QByteArray &from, const QByteArray &to, QString *error)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = systemError(QStringLiteral("cannot read"), QFile::decodeName(from));
        return false;
    }
    // O_EXCL makes an existing file an error instead of overwriting it. The owner's execute bit in
    // 0700 is what lets the copy be started.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out < 0) {
        *error = systemError(QStringLiteral("cannot create"), QFile::decodeName(to));
        ::close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0 || !writeAll(out, buffer, n)) {
            *error = systemError(QStringLiteral("cannot copy to"), QFile::decodeName(to));
            ok = false;
            break;
        }
    }
    ::close(in);
    // The descriptor is closed in either case, and a write error may be reported only at this
    // point. Testing `ok` second keeps the message of an earlier failure.
    if (::close(out) != 0 && ok) {
        *error = systemError(QStringLiteral("cannot write"), QFile::decodeName(to));
        ok = false;
    }
    return ok;
}

} // namespace

bool verifyEd25519(const unsigned char *data, size_t size, const QByteArray &signature,
                   const QByteArray &publicKey)
{
    // Checked first because the calls below are given these lengths: 64 bytes for the signature
    // and 32 for the raw key.
    if (signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize)
        return false;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                                size_t(publicKey.size()));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    static const unsigned char empty = 0;
    // Ed25519 does its own hashing, so no digest is named, and the message is passed in a single
    // call. Comparing with 1 matters because OpenSSL may also report errors as negative values,
    // which would count as true. Empty data is verified through the address of `empty`, so a null
    // `data` with size 0 never reaches the call.
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1
                    && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                        size_t(signature.size()), size ? data : &empty, size)
                           == 1;
    // Both free functions accept null, so a failed allocation or key import needs no path of its
    // own.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

QString copyToPrivateDir(const QString &installer, const QString &parent, QString *error)
{
    // mkdtemp replaces the six X characters in place, so the name has to sit in a writable array;
    // afterwards `dir` holds the real path.
    QByteArray dir = QFile::encodeName(parent + QStringLiteral("/install-XXXXXX"));
    // mkdtemp makes the directory 0700 and never reuses an existing one.
    if (!::mkdtemp(dir.data())) {
        *error = systemError(QStringLiteral("cannot create a directory in"), parent);
        return QString();
    }
    const QString copy = QFile::decodeName(dir) + QLatin1Char('/') + QFileInfo(installer).fileName();
    if (!copyFile(QFile::encodeName(installer), QFile::encodeName(copy), error)) {
        // Also right when the copy was never created: removing the file then fails without effect,
        // and the empty directory still goes.
        removePrivateCopy(copy);
        return QString();
    }
    return copy;
}

// Signer and checker have to build this byte for byte alike. For the name "a.run" it is 5 + 1 +
// 128 + 1 = 135 bytes, as a SHA-512 digest has 128 hex digits.
QByteArray installerSignedText(const QString &name, const QByteArray &sha512Hex)
{
    return name.toUtf8() + '\n' + sha512Hex + '\n';
}

bool verifyInstallerSignature(const QString &path, const QString &name, const QByteArray &signature,
                              const QByteArray &publicKey, QString *error)
{
    // With O_NOFOLLOW a symbolic link as the last part of the path is an error.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(QStringLiteral("cannot read"), path);
        return false;
    }
    // Read in pieces: an installer may be hundreds of MiB.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) == 1;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemError(QStringLiteral("cannot read"), path);
            ::close(fd);
            EVP_MD_CTX_free(ctx);
            return false;
        }
        if (n == 0)
            break;
        ok = EVP_DigestUpdate(ctx, buffer, size_t(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    // After a failed step `ok` skips the final call, so a null context is not used; the shared
    // cleanup and message follow.
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &digestSize) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        *error = QStringLiteral("cannot hash %1").arg(path);
        return false;
    }
    // The name comes from the caller and not from `path`. A file signed as "tool-1.run" and
    // offered as "tool-2.run" yields a different text, so its signature fails although the bytes
    // match.
    const QByteArray text =
        installerSignedText(name, QByteArray(reinterpret_cast<const char *>(digest), int(digestSize)).toHex());
    if (!verifyEd25519(reinterpret_cast<const unsigned char *>(text.constData()), size_t(text.size()), signature,
                       publicKey)) {
        *error = QStringLiteral("signature of %1 does not verify for the name %2").arg(path, name);
        return false;
    }
    return true;
}

// The file goes first because rmdir removes only an empty directory. The directory is derived from
// `path`, so pass a path that copyToPrivateDir() built.
void removePrivateCopy(const QString &path)
{
    QFile::remove(path);
    ::rmdir(QFile::encodeName(QFileInfo(path).absolutePath()).constData());
}
