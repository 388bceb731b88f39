#pragma once
// An installer is started only as a private copy whose bytes carry the
// publisher's Ed25519 signature: the copy lives in a fresh directory that only
// this user may enter, so the bytes checked are the bytes started.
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

// Checks the whole file at `path` against `signature`.
bool verifyFileSignature(const QString &path, const QByteArray &signature, const QByteArray &publicKey,
                         QString *error);

// Removes a private copy and its directory.
void removePrivateCopy(const QString &path);
