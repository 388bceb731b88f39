// A camera's POSIX zone against the C library's own reading of the same TZ
// text, through the date program: every hour of a span of years, and down to
// every second where the offset changes.
#include "OnvifPosixZone.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

constexpr qint64 kHour = 3600;

// The offsets east of UTC the date program gives for the instants under TZ.
std::vector<int> oracleOffsets(const QString& zone, const std::vector<qint64>& instants)
{
    const QString date = QStandardPaths::findExecutable(QStringLiteral("date"));
    EXPECT_FALSE(date.isEmpty()) << "the date program is needed";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zone);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(date, {QStringLiteral("-f"), QStringLiteral("-"), QStringLiteral("+%::z")});
    QByteArray input;
    for (qint64 t : instants)
        input += "@" + QByteArray::number(t) + "\n";
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    std::vector<int> out;
    for (const QByteArray& l : lines) {
        // [+-]hh:mm:ss
        if (l.size() != 9)
            continue;
        const int sign = l.at(0) == '-' ? -1 : 1;
        out.push_back(sign * (l.mid(1, 2).toInt() * 3600 + l.mid(4, 2).toInt() * 60 + l.mid(7, 2).toInt()));
    }
    EXPECT_EQ(out.size(), instants.size()) << p.readAllStandardError().toStdString();
    return out;
}

qint64 utc(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC).toSecsSinceEpoch(); }

// Where both readings differ: "instant: ours != oracle" lines, at most a few.
std::string mismatches(const PosixZone& zone, const std::vector<qint64>& instants, const std::vector<int>& oracle)
{
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < instants.size() && i < oracle.size(); ++i) {
        const int ours = posixZoneOffsetAt(zone, instants[i]);
        if (ours != oracle[i] && shown++ < 5)
            out += QDateTime::fromSecsSinceEpoch(instants[i], Qt::UTC).toString(Qt::ISODate).toStdString() + ": " +
                   std::to_string(ours) + " != " + std::to_string(oracle[i]) + "\n";
    }
    return out;
}

TEST(PosixZone, FollowsTheRuleAsTheCLibraryDoes)
{
    // Switches seen over the spans below: two a year in 2024, 2025 and 2100.
    const struct {
        const char* text;
        int switches;
    } zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 6},          // north, switch in the small hours
        {"EST5EDT,M3.2.0,M11.1.0", 6},              // west of UTC, default switch time
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 6},        // south: daylight time across the new year
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", 6},         // south, last week of a month
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", 6},     // quoted names, switch at 24:00
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 6},     // a negative switch time
        {"IST-2IDT,M3.4.4/26,M10.5.0", 6},          // a switch time over 24 h
        {"<+0330>-3:30<+0430>,J79/24,J263/24", 6},  // Jn days, half-hour offsets
        {"ABC5DEF,59/2,304/2", 6},                  // zero-based days, 29 February counted
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", 6},    // daylight time half an hour ahead
        {"XST3XDT,M3.5.0/-167,M10.5.0/167", 6},     // the widest switch times
        {"<+00>0<+01>,0/0,J365/25", 0},             // daylight time all year
        {"CST-8", 0}, {"<+0530>-5:30", 0}, {"UTC0", 0}, // no daylight time
    };
    // A leap year, a common year and a century year without 29 February.
    const std::pair<qint64, qint64> spans[] = {{utc(2023, 12, 20), utc(2026, 1, 10)},
                                               {utc(2099, 12, 20), utc(2101, 1, 10)}};
    for (const auto& row : zones) {
        const QString text = QLatin1String(row.text);
        SCOPED_TRACE(row.text);
        PosixZone zone;
        QString why;
        ASSERT_EQ(readPosixZone(text, &zone, &why), PosixZoneRead::Full) << why.toStdString();
        std::vector<qint64> instants;
        for (const auto& span : spans)
            for (qint64 t = span.first; t <= span.second; t += kHour)
                instants.push_back(t);
        // Hours, then the minutes of each hour with a change, then the seconds
        // of each minute with one.
        for (const qint64 step : {kHour, qint64(60), qint64(1)}) {
            SCOPED_TRACE(step);
            const std::vector<int> oracle = oracleOffsets(text, instants);
            ASSERT_EQ(oracle.size(), instants.size());
            EXPECT_EQ(mismatches(zone, instants, oracle), "");
            std::vector<qint64> finer;
            int changes = 0;
            for (size_t i = 1; i < instants.size(); ++i) {
                if (oracle[i] == oracle[i - 1] || instants[i] - instants[i - 1] != step)
                    continue;
                ++changes;
                for (qint64 t = instants[i - 1]; t <= instants[i]; t += step / 60 ? step / 60 : 1)
                    finer.push_back(t);
            }
            EXPECT_EQ(changes, row.switches);
            if (finer.empty())
                break;
            instants = finer;
        }
    }
}

// The example of a camera in central Europe, by hand.
TEST(PosixZone, CentralEuropeInSummerAndWinter)
{
    PosixZone zone;
    QString why;
    ASSERT_EQ(readPosixZone(QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3"), &zone, &why), PosixZoneRead::Full);
    const struct {
        QDateTime at;
        int east;
    } rows[] = {
        {QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC), 7200},
        {QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC), 3600},
        // 31 March 2024, 02:00 standard time; 27 October 2024, 03:00 daylight time.
        {QDateTime(QDate(2024, 3, 31), QTime(0, 59, 59), Qt::UTC), 3600},
        {QDateTime(QDate(2024, 3, 31), QTime(1, 0, 0), Qt::UTC), 7200},
        {QDateTime(QDate(2024, 10, 27), QTime(0, 59, 59), Qt::UTC), 7200},
        {QDateTime(QDate(2024, 10, 27), QTime(1, 0, 0), Qt::UTC), 3600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(posixZoneOffsetAt(zone, row.at.toSecsSinceEpoch()), row.east);
    }
}

// What cannot be followed is said, and never more than the text holds is read.
TEST(PosixZone, RefusesWhatItCannotFollow)
{
    const struct {
        QString text;
        PosixZoneRead read;
        int standardEast;
    } rows[] = {
        {QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/+3:00:00"), PosixZoneRead::Full, 3600},
        {QStringLiteral("GMT-08:00"), PosixZoneRead::Full, 8 * 3600},
        {QStringLiteral("EST+5EDT+4,M3.2.0/2:00,M11.1.0/2:00"), PosixZoneRead::Full, -5 * 3600},
        // The standard part is read; the daylight-saving part is not followed.
        {QStringLiteral("CET-1CEST"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST-2"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1,M3.5.0,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M13.5.0,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M0.5.0,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.6.0,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.0.0,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.7,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,J0,J300"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,J366,J300"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,366,300"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,0001,300"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.0/168,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.0/-167:00:01,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.0/,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.0/1:2:3:4,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.0,"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST,M3.5.0,M10.5.0,M11.1.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CEST25,M3.5.0,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        {QStringLiteral("CET-1CE,M3.5.0,M10.5.0"), PosixZoneRead::StandardOnly, 3600},
        // No POSIX zone.
        {QString(), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("Asia/Shanghai"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CE-1"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET+"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET-25"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET-24:00:01"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET-1:60"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET-001"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("<AB>-1"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("<+0530-5:30"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("<+05 30>-5:30"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET-1\nCEST,M3.5.0,M10.5.0"), PosixZoneRead::Unreadable, 0},
        {QStringLiteral("MEZ-1MESZ,M3.5.0,M10.5.0/3").replace(QLatin1Char('E'), QChar(0x00c9)),
         PosixZoneRead::Unreadable, 0},
        {QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3") + QString(kMaxPosixZoneChars, QLatin1Char('0')),
         PosixZoneRead::Unreadable, 0},
    };
    const qint64 july = QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        PosixZone zone;
        QString why;
        EXPECT_EQ(readPosixZone(row.text, &zone, &why), row.read);
        EXPECT_EQ(why.isEmpty(), row.read == PosixZoneRead::Full);
        if (row.read == PosixZoneRead::Unreadable)
            continue;
        EXPECT_EQ(zone.standardEast, row.standardEast);
        if (row.read == PosixZoneRead::StandardOnly) {
            EXPECT_FALSE(zone.daylight);
            EXPECT_EQ(posixZoneOffsetAt(zone, july), row.standardEast);
        }
    }
}

// Damaged rules, as a camera might send them, are read or refused without
// harm, and any offset given stays within a day of UTC.
TEST(PosixZone, DamagedRulesAreReadOrRefusedSafely)
{
    const QByteArray seeds[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
                                "<+0330>-3:30<+0430>,J79/24,J263/24", "ABC5DEF4:30,59/2,304/167"};
    const QByteArray alphabet = "0123456789+-:,./<>JMA";
    const qint64 instants[] = {std::numeric_limits<qint64>::min(), -Q_INT64_C(62135596800), 0, 1719835200,
                               Q_INT64_C(253402300799), std::numeric_limits<qint64>::max()};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text = seeds[round % 4];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const int at = int(random() % uint32_t(text.size() + 1));
            const char c = alphabet.at(int(random() % uint32_t(alphabet.size())));
            switch (random() % 3) {
            case 0: text.insert(at, c); break;
            case 1: text.remove(at, 1); break;
            default: if (at < text.size()) text[at] = c; break;
            }
        }
        PosixZone zone;
        QString why;
        if (readPosixZone(QString::fromLatin1(text), &zone, &why) == PosixZoneRead::Unreadable)
            continue;
        for (qint64 t : instants) {
            const int east = posixZoneOffsetAt(zone, t);
            ASSERT_LE(std::abs(east), 24 * 3600) << text.toStdString();
        }
    }
}

} // namespace
