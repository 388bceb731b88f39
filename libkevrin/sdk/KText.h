#pragma once
// Fixed-size text fields: every write is bounded and always NUL-terminated,
// every read stops at the first NUL or at the end of the field.
#include <stddef.h>
#include <string.h>
#include <QByteArray>
#include <QString>

// Length of the text in a field of n bytes (no NUL needed).
inline size_t kTextLength(const char *field, size_t n)
{
    const void *nul = memchr(field, 0, n);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - field) : n;
}

template <size_t N>
inline QByteArray kTextBytes(const char (&field)[N])
{
    return QByteArray(field, static_cast<int>(kTextLength(field, N)));
}

template <size_t N>
inline QString kTextString(const char (&field)[N])
{
    return QString::fromUtf8(field, static_cast<int>(kTextLength(field, N)));
}

// Copies at most n - 1 bytes of src and zero-fills the rest of the field.
inline void kSetText(char *field, size_t n, const char *src, size_t len)
{
    if (n == 0)
        return;
    if (!src)
        len = 0;
    if (len > n - 1)
        len = n - 1;
    if (len)
        memcpy(field, src, len);
    memset(field + len, 0, n - len);
}

template <size_t N>
inline void kSetText(char (&field)[N], const char *src)
{
    kSetText(field, N, src, src ? strlen(src) : 0);
}

template <size_t N>
inline void kSetText(char (&field)[N], const QByteArray &src)
{
    kSetText(field, N, src.constData(), static_cast<size_t>(src.size()));
}

template <size_t N>
inline void kSetText(char (&field)[N], const QString &src)
{
    kSetText(field, src.toUtf8());
}

// Text that came from the network, fit for one log line: at most `max` bytes
// of it ("..." marks a cut), control characters shown as '?', so that a peer
// can neither forge lines nor flood the log.
inline QString kLogText(const char *text, size_t length, size_t max = 256)
{
    if (!text)
        return QString();
    const bool cut = length > max;
    QString shown = QString::fromUtf8(text, static_cast<int>(cut ? max : length));
    for (QChar &ch : shown) {
        const ushort u = ch.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029)
            ch = QLatin1Char('?');
    }
    if (cut)
        shown += QLatin1String("...");
    return shown;
}

inline QString kLogText(const QString &text, size_t max = 256)
{
    const QByteArray bytes = text.toUtf8();
    return kLogText(bytes.constData(), static_cast<size_t>(bytes.size()), max);
}
