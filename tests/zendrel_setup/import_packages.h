#pragma once
// Configuration and custom packages as the tests make them: a 64-byte header
// (magic, file CRC-32, device type, model, version, scrambled flag, payload
// length), then the payload scrambled with the deployment's table.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <zlib.h>

namespace setuptest {

// The table setup_test_main.cpp adds to the deployment file.
inline QByteArray scrambleTable()
{
    return QByteArray::fromHex("5a17c3e80f2b9d4461a03e7cb2d8f106");
}

struct PackageSpec
{
    QByteArray model = "ZX-3100";
    quint32 version = 1; // custom packages: 1 suits every firmware
    QByteArray payload;
};

inline void put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The header as the file holds it.
inline QByteArray packageHeader(const PackageSpec &s, const QByteArray &scrambled)
{
    QByteArray h(64, '\0');
    h.replace(0, 4, "KCTH");
    put32(h, 8, 0xA0000001u);
    h.replace(12, qMin(15, s.model.size()), s.model.left(15));
    put32(h, 28, s.version);
    put32(h, 32, 1);
    put32(h, 36, quint32(s.payload.size()));
    const QByteArray rest = h.mid(8) + scrambled;
    put32(h, 4, quint32(crc32(0L, reinterpret_cast<const Bytef *>(rest.constData()), uInt(rest.size()))));
    return h;
}

// table: the deployment's 16-byte scramble table.
inline QByteArray packageFile(const PackageSpec &s, const QByteArray &table = scrambleTable())
{
    QByteArray scrambled = s.payload;
    for (int i = 0; i < scrambled.size(); ++i)
        scrambled[i] = char(scrambled[i] ^ table[i % 16]);
    return packageHeader(s, scrambled) + scrambled;
}

inline QByteArray testPayload(int size, int seed)
{
    QByteArray b(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace setuptest
