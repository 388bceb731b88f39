#pragma once
// An installer is started only as a private copy that carries the publisher's
// Ed25519 signature over its file name and its bytes: the copy lives in a
// fresh directory that only this user may enter, so the bytes checked are the
// bytes started, and an older installer put under a newer name is refused.
//
// The signed text is the file name, a newline, the SHA-512 of the file's
// bytes in lower-case hex, and a newline.
#include <QByteArray>
#include <QString>

#include <cstddef>

constexpr int kSignatureSize = 64;
constexpr int kPublicKeySize = 32;

// `signature` over `data` with the raw Ed25519 `publicKey`.
bool verifyEd25519(const unsigned char *data, size_t size, const QByteArray &signature,
                   const QByteArray &publicKey);

// Copies `installer` into a new owner-only directory under `parent`; the copy
// is owner-only and executable. Returns its path, or empty with `error`.
QString copyToPrivateDir(const QString &installer, const QString &parent, QString *error);

// The text an installer's signature covers.
QByteArray installerSignedText(const QString &name, const QByteArray &sha512Hex);

// Checks the file at `path`, published as `name`, against `signature`.
bool verifyInstallerSignature(const QString &path, const QString &name, const QByteArray &signature,
                              const QByteArray &publicKey, QString *error);

// Removes a private copy and its directory.
void removePrivateCopy(const QString &path);
