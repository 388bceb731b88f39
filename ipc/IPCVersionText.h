#pragma once
// Reads a firmware version text "V<a>.<b>.<c>" as the station compares it.
#include <QString>

struct IPCVersion
{
    int part[3] = {0, 0, 0}; // components that could not be read stay 0
    // Components read; -1 when the text ended before the first one
    // (an empty text, or "V" alone), as a scanf reader reports end of input.
    int read = 0;
};

// Reads like the pattern "V%d.%d.%d": stops at the first character that does
// not fit, whatever follows is ignored ("V1.09.22.7" reads 1, 9, 22). A
// component too large for an int reads as 0.
IPCVersion ipcReadVersion(const QString &text);

inline bool operator==(const IPCVersion &a, const IPCVersion &b)
{
    return a.part[0] == b.part[0] && a.part[1] == b.part[1] && a.part[2] == b.part[2];
}
