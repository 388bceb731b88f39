#pragma once
// A camera's POSIX time zone text read in full: the standard name and offset,
// and the daylight-saving name, offset and the rules of its start and end
// ("CET-1CEST,M3.5.0,M10.5.0/3"). Offsets in the text count west of UTC;
// everything here counts east.
#include <QString>
#include <QtGlobal>

// The day and local time of a switch.
struct PosixZoneSwitch {
    enum Form { Julian, ZeroBased, MonthWeekDay }; // Jn (no 29 February), n, Mm.w.d
    Form form = MonthWeekDay;
    int day = 0;      // Jn: 1 to 365; n: 0 to 365; Mm.w.d: the weekday, 0 (Sunday) to 6
    int month = 0;    // Mm.w.d: 1 to 12
    int week = 0;     // Mm.w.d: 1 to 5, 5 the last of the month
    int seconds = 0;  // local time of day, -167 h to 167 h
};

struct PosixZone {
    int standardEast = 0;
    bool daylight = false;          // a daylight-saving part whose rules are followed
    int daylightEast = 0;
    PosixZoneSwitch start, end;     // start in standard time, end in daylight time
};

enum class PosixZoneRead {
    Full,          // standard and, when named, daylight time with its rules
    StandardOnly,  // the daylight-saving part cannot be followed; why says so
    Unreadable     // no POSIX zone at all; why says so
};

// Texts longer than this are no zone.
constexpr int kMaxPosixZoneChars = 256;

PosixZoneRead readPosixZone(const QString& text, PosixZone* zone, QString* why);

// The offset east of UTC, in seconds, at a UTC instant (seconds since 1970).
int posixZoneOffsetAt(const PosixZone& zone, qint64 utcSeconds);
