/*
 * Reads a camera's POSIX time zone text and tells the offset from UTC that holds at a given
 * instant. readPosixZone walks the text from left to right with one position that the small
 * readers share and advance. It fills the zone once the standard part is read and again when the
 * whole daylight rule is, so a broken rule still leaves a usable standard offset.
 * posixZoneOffsetAt then turns the rules into UTC instants of the nearby years, through the
 * calendar helpers, and lets the latest one passed decide. No state is kept between calls.
 */
#include "OnvifPosixZone.h"

#include <QByteArray>

namespace {

// The limit covers minutes and seconds as well: 24:00:00 is read, 24:00:01 is refused by the last
// test of readClock.
constexpr int kMaxOffsetHours = 24;
// Above 99, which makes readClock accept three digits of hours.
constexpr int kMaxSwitchHours = 167;
// Two o'clock local time, used when a rule has no "/time" part.
constexpr int kDefaultSwitchSeconds = 2 * 3600;
constexpr qint64 kDaySeconds = 86400;

// The readers below take what they read from text at `at` and move past it;
// on false, `at` is left anywhere and the text is refused.

bool readDigits(const QByteArray& text, int& at, int maxDigits, int* value)
{
    int digits = 0;
    int v = 0;
    while (at < text.size() && text.at(at) >= '0' && text.at(at) <= '9') {
        // The count is tested before the digit is added, so the value can't overflow, and "1234"
        // with a limit of 3 is refused instead of being read as 123.
        if (++digits > maxDigits)
            return false;
        v = v * 10 + (text.at(at) - '0');
        ++at;
    }
    *value = v;
    return digits > 0;
}

// Three or more letters, or "<...>" of three or more letters, digits and signs.
bool readName(const QByteArray& text, int& at)
{
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const int from = at;
    if (at < text.size() && text.at(at) == '<') {
        ++at;
        while (at < text.size() && (isLetter(text.at(at)) || (text.at(at) >= '0' && text.at(at) <= '9') ||
                                    text.at(at) == '+' || text.at(at) == '-'))
            ++at;
        // `from` is the opening bracket, so at - from - 1 counts what stands between the two:
        // "<+08>" has three characters and passes, "<+8>" has two and doesn't.
        if (at >= text.size() || text.at(at) != '>' || at - from - 1 < 3)
            return false;
        ++at;
        return true;
    }
    while (at < text.size() && isLetter(text.at(at)))
        ++at;
    return at - from >= 3;
}

// [+-]h[h[h]][:mm[:ss]] within maxHours, as signed seconds.
bool readClock(const QByteArray& text, int& at, int maxHours, int* seconds)
{
    // The sign is kept apart from the hours and applied to the total, so "-3:30" gives -12600 and
    // "-0:30" doesn't lose its minus.
    int sign = 1;
    if (at < text.size() && (text.at(at) == '+' || text.at(at) == '-'))
        sign = text.at(at++) == '-' ? -1 : 1;
    int hours = 0, minutes = 0, secs = 0;
    if (!readDigits(text, at, maxHours > 99 ? 3 : 2, &hours) || hours > maxHours)
        return false;
    if (at < text.size() && text.at(at) == ':') {
        ++at;
        if (!readDigits(text, at, 2, &minutes) || minutes > 59)
            return false;
        if (at < text.size() && text.at(at) == ':') {
            ++at;
            if (!readDigits(text, at, 2, &secs) || secs > 59)
                return false;
        }
    }
    const int total = hours * 3600 + minutes * 60 + secs;
    *seconds = sign * total;
    return total <= maxHours * 3600;
}

// Fills a local switch and copies it to `to` only on success. "M10.5.0/3" gives month 10, week 5,
// day 0 and 10800 seconds.
bool readSwitch(const QByteArray& text, int& at, PosixZoneSwitch* to)
{
    PosixZoneSwitch s;
    if (at >= text.size())
        return false;
    if (text.at(at) == 'J') {
        ++at;
        s.form = PosixZoneSwitch::Julian;
        if (!readDigits(text, at, 3, &s.day) || s.day < 1 || s.day > 365)
            return false;
    } else if (text.at(at) == 'M') {
        ++at;
        s.form = PosixZoneSwitch::MonthWeekDay;
        if (!readDigits(text, at, 2, &s.month) || s.month < 1 || s.month > 12)
            return false;
        // The size test comes first, as at(at++) needs a character there. It also steps over the
        // dot before the digit is read.
        if (at >= text.size() || text.at(at++) != '.' || !readDigits(text, at, 1, &s.week) || s.week < 1 ||
            s.week > 5)
            return false;
        if (at >= text.size() || text.at(at++) != '.' || !readDigits(text, at, 1, &s.day) || s.day > 6)
            return false;
    } else {
        s.form = PosixZoneSwitch::ZeroBased;
        if (!readDigits(text, at, 3, &s.day) || s.day > 365)
            return false;
    }
    s.seconds = kDefaultSwitchSeconds;
    if (at < text.size() && text.at(at) == '/') {
        ++at;
        if (!readClock(text, at, kMaxSwitchHours, &s.seconds))
            return false;
    }
    *to = s;
    return true;
}

// Rounds down where C++ division rounds towards zero. One second before 1970, -1 / 86400 is 0, but
// the day wanted is -1.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isLeap(qint64 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    // Years are counted from March here, so that the leap day is the last day of its year and
    // January and February belong to the year before.
    const qint64 y = month <= 2 ? year - 1 : year;
    const qint64 era = floorDiv(y, 400);
    const qint64 yearOfEra = y - era * 400;
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0, 31, 61 and so on.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 moves the zero to 1970. For 1970-01-01: era 4, year
    // of era 369, day of year 306, day of era 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil, for the year alone. Day 0 gives day of era 135080, year of era 369
// and shifted month 10, hence 369 + 1600 + 1 = 1970.
qint64 yearOfDays(qint64 days)
{
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 dayOfEra = z - era * 146097;
    // Takes the leap days out first, so that dividing by 365 can't run into the next year on the
    // last days of a long one.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;   // 0 is March
    return yearOfEra + era * 400 + (shiftedMonth >= 10 ? 1 : 0);
}

int daysInMonth(qint64 year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days since 1970 of the switch's day in a year.
qint64 switchDay(const PosixZoneSwitch& s, qint64 year)
{
    const qint64 newYear = daysFromCivil(year, 1, 1);
    switch (s.form) {
    case PosixZoneSwitch::Julian:
        // Jn never names 29 February, so from day 60 on a leap year needs one more. J60 is 1 March
        // in both 2023 and 2024.
        return newYear + s.day - 1 + (isLeap(year) && s.day >= 60 ? 1 : 0);
    case PosixZoneSwitch::ZeroBased:
        // This form does count 29 February. Day 365 of a common year falls on 1 January of the
        // next.
        return newYear + s.day;
    case PosixZoneSwitch::MonthWeekDay:
        break;
    }
    const qint64 first = daysFromCivil(year, s.month, 1);
    const int firstWeekday = int(first + 4 - floorDiv(first + 4, 7) * 7);   // 1970-01-01 was a Thursday
    // The first wanted weekday of the month plus whole weeks. For M3.5.0 in 2024, 1 March is a
    // Friday (5): 1 + 2 + 28 gives 31 March.
    int day = 1 + (s.day - firstWeekday + 7) % 7 + 7 * (s.week - 1);
    // Week 5 means the last one. For M10.5.0 in 2024 the sum is 34, which steps back to 27
    // October.
    while (day > daysInMonth(year, s.month))
        day -= 7;
    return first + day - 1;
}

// The UTC instant of a switch whose time is counted at offset east.
qint64 switchInstant(const PosixZoneSwitch& s, qint64 year, int east)
{
    // Local time minus the offset is UTC: 02:00 at 3600 east is 01:00 UTC.
    return switchDay(s, year) * kDaySeconds + s.seconds - east;
}

} // namespace

// `zone` and `why` must not be null. `zone` is left untouched when the result is Unreadable.
PosixZoneRead readPosixZone(const QString& text, PosixZone* zone, QString* why)
{
    why->clear();
    if (text.size() > kMaxPosixZoneChars) {
        *why = QStringLiteral("longer than %1 characters").arg(kMaxPosixZoneChars);
        return PosixZoneRead::Unreadable;
    }
    for (const QChar c : text) {
        // The blank, 0x20, is refused too. What passes is ASCII, so toLatin1 below loses nothing.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) {
            *why = QStringLiteral("characters outside printable ASCII");
            return PosixZoneRead::Unreadable;
        }
    }
    const QByteArray s = text.toLatin1();
    PosixZone read;
    int at = 0;
    int west = 0;
    if (!readName(s, at) || !readClock(s, at, kMaxOffsetHours, &west)) {
        *why = QStringLiteral("no standard time name and offset");
        return PosixZoneRead::Unreadable;
    }
    // Stored at once, with daylight still false, so that each StandardOnly return below leaves a
    // zone that posixZoneOffsetAt can use.
    read.standardEast = -west;
    *zone = read;
    if (at == s.size())
        return PosixZoneRead::Full;

    if (!readName(s, at)) {
        *why = QStringLiteral("unreadable after the standard offset");
        return PosixZoneRead::StandardOnly;
    }
    // Daylight time is one hour ahead unless the text says otherwise. "EST5EDT" gives -18000 and
    // -14400.
    read.daylightEast = read.standardEast + 3600;
    if (at < s.size() && s.at(at) != ',') {
        if (!readClock(s, at, kMaxOffsetHours, &west)) {
            *why = QStringLiteral("unreadable daylight-saving offset");
            return PosixZoneRead::StandardOnly;
        }
        read.daylightEast = -west;
    }
    if (at == s.size()) {
        *why = QStringLiteral("daylight-saving time without the rules of its switches");
        return PosixZoneRead::StandardOnly;
    }
    // The tests run in the order of the text: comma, start, comma, end, and nothing left over. The
    // first `at` is in range because the end of the text was handled just above.
    if (s.at(at++) != ',' || !readSwitch(s, at, &read.start) || at >= s.size() || s.at(at++) != ',' ||
        !readSwitch(s, at, &read.end) || at != s.size()) {
        *why = QStringLiteral("unreadable daylight-saving rule");
        return PosixZoneRead::StandardOnly;
    }
    read.daylight = true;
    *zone = read;
    return PosixZoneRead::Full;
}

int posixZoneOffsetAt(const PosixZone& zone, qint64 utcSeconds)
{
    if (!zone.daylight)
        return zone.standardEast;
    // The last switch at or before the instant decides; switches of the years
    // around it are looked at, as a time of up to 167 h moves one across a
    // new year. An end and a start at the same instant leave daylight time on
    // (the form of a zone that keeps it all year).
    // Beyond any date a QDateTime holds; keeps the arithmetic below in range.
    constexpr qint64 kFarthest = Q_INT64_C(1) << 50;
    utcSeconds = qBound(-kFarthest, utcSeconds, kFarthest);
    // Only a guide to the year, as it ignores daylight time; the loop looks wide enough around it
    // for that not to matter.
    const qint64 year = yearOfDays(floorDiv(utcSeconds + zone.standardEast, kDaySeconds));
    qint64 lastAt = 0;
    bool found = false, daylight = false;
    for (qint64 y = year - 2; y <= year + 1; ++y) {
        // Each switch is counted in the time that holds just before it: the start in standard
        // time, the end in daylight time.
        const qint64 start = switchInstant(zone.start, y, zone.standardEast);
        const qint64 end = switchInstant(zone.end, y, zone.daylightEast);
        // The end needs to be strictly later while the start wins a tie, which keeps daylight time
        // on when both meet. For CET in mid January 2024, the end of October 2023 is the latest
        // switch, so the offset is 3600.
        if (end <= utcSeconds && (!found || end > lastAt)) {
            lastAt = end;
            daylight = false;
            found = true;
        }
        if (start <= utcSeconds && (!found || start >= lastAt)) {
            lastAt = start;
            daylight = true;
            found = true;
        }
    }
    return daylight ? zone.daylightEast : zone.standardEast;
}
