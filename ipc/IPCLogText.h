#pragma once
// Camera text (serial numbers, addresses) as it may enter the program's log:
// bounded to the size of its search-record field, control characters replaced.
#include <QString>

#include "KText.h"

// A serial number or another text of at most fieldSize bytes.
inline QString ipcLogText(const QString &text, size_t fieldSize)
{
    return kLogText(text, fieldSize);
}

// A fixed character field of a search record, read only up to its end.
template <size_t N>
inline QString ipcLogText(const char (&field)[N])
{
    return kLogText(field, kTextLength(field, N), N);
}

// Size of the serial number field of a search record.
constexpr size_t kSerialFieldSize = 32;
