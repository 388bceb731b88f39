/*
 * Checks the logging library from the text of one record, through levels, categories and macros,
 * to the files it rolls and trims on disk. Records mostly carry fixed times in March 2026, so the
 * expected lines and file names are exact; they are read back from a MemoryAppender or from a
 * temporary folder. Some tests route through a Logger of their own or write to an appender
 * directly. Those that use the macros or cuteLogger share one process-wide logger, so an appender
 * on the stack must leave it before or when it is destroyed.
 */
#include "ConsoleAppender.h"
#include "FileAppender.h"
#include "Logger.h"
#include "MemoryAppender.h"
#include "RollingFileAppender.h"
#include "StationLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <thread>
#include <vector>

// LOG_INFO and LOG_FATAL name no category; the tests below expect their records under this one.
LOGGING_CATEGORY("kevrin")

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
// googletest finds PrintTo by the argument's namespace, so both overloads stay global and outside
// the unnamed namespace. The separator closes one quote and opens the next: a and b print as {"a",
// "b"}, and an empty list prints as {""}.
void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{' << l.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString() << '}';
}

namespace {

// The month is fixed, so day is a day of March 2026 and a change of day alone moves a record into
// another daily file.
QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s, ms));
}

// The marker for a file that cannot be opened keeps a missing file from comparing equal to an
// empty one.
QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

// Sorted by name, so whole listings can be compared; "testlog" comes before its dated files.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

struct FormatCase
{
    const char *format;
    Logger::LogLevel level;
    const char *file;
    int line;
    const char *function;
    const char *category;
    const char *message;
    const char *expected;
};

} // namespace

TEST(StringFormat, RecordsGiveExactLines)
{
    // The cases keep only a pointer into this array, so it has to outlive them; a temporary would
    // leave them dangling.
    const QByteArray station = cuteLoggerStationLogFormat().toUtf8();
    // The rows fix these rules: a positive width pads on the left (42 in 4 gives "  42"), a
    // negative one on the right, and neither cuts a longer value, so 123456 stays whole in a
    // column of four. A function loses its return type and arguments, a file its folders. An
    // unknown name, a width that is no number and an unclosed brace come out as written.
    const FormatCase cases[] = {
        {station, Logger::Info, "a/b/x.cpp", 7, "void f()", "kevrin", "(dvastt) config for M1",
         "[2026-03-05 09:04:03.007] [Info ][kevrin] (7   ) (dvastt) config for M1\n"},
        {station, Logger::Warning, "x.cpp", 1234, "f", "ota", "w",
         "[2026-03-05 09:04:03.007] [Warning][ota   ] (1234) w\n"},
        {station, Logger::Error, "x.cpp", 123456, "f", "", "e",
         "[2026-03-05 09:04:03.007] [Error][      ] (123456) e\n"},
        {station, Logger::Fatal, "x.cpp", 9, "f", "main", "boom",
         "[2026-03-05 09:04:03.007] [Fatal][main  ] (9   ) boom\n"},
        {"%{line:4}|%{category:3}|%{type:-8}|", Logger::Debug, "x.cpp", 42, "f", "melv", "m",
         "  42|melv|Debug   |"},
        {"%{Type} %{typeOne} %{TypeOne} %{file}:%{function}", Logger::Trace, "/src/dir/kv.cpp", 1,
         "static int Ns::Cls::fn(const char*) const", "", "m", "TRACE t T kv.cpp:Ns::Cls::fn"},
        {"%{time} %{nope} %{line:x} %{message", Logger::Info, "x.cpp", 1, "f", "", "m",
         "2026-03-05T09:04:03.007 %{nope} %{line:x} %{message"},
        {"%{message:-3}.", Logger::Info, "x.cpp", 1, "f", "", "longer", "longer."},
    };
    for (const FormatCase &c : cases) {
        // A new appender for each row, so lines() holds that row's record alone.
        MemoryAppender a;
        // Lets the Trace and Debug rows through whatever the default level is.
        a.setDetailsLevel(Logger::Trace);
        a.setFormat(QString::fromUtf8(c.format));
        a.write(at(5, 9, 4, 3, 7), c.level, c.file, c.line, c.function, QString::fromUtf8(c.category),
                QString::fromUtf8(c.message));
        // The assertion stops the test before first() is called on an empty list.
        ASSERT_EQ(a.lines().size(), 1) << c.format;
        EXPECT_EQ(a.lines().first().toStdString(), std::string(c.expected)) << c.format;
    }
}

TEST(StringFormat, CategoryFormatOverridesDefault)
{
    MemoryAppender a;
    a.setFormat(QStringLiteral("D %{message}"));
    a.setCategoryFormat(QStringLiteral("ota"), QStringLiteral("O %{message}"));
    for (const char *cat : {"", "kevrin", "ota"})
        a.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", QString::fromLatin1(cat), QStringLiteral("x"));
    // Only the category with a format of its own differs; the empty category and one without an
    // override share the default.
    EXPECT_EQ(a.lines(), QStringList({"D x", "D x", "O x"}));
    EXPECT_EQ(a.categoryFormat(QStringLiteral("ota")), QStringLiteral("O %{message}"));
    a.clearCategoryFormat(QStringLiteral("ota"));
    // Once cleared, the category answers with the default format, not with an empty one.
    EXPECT_EQ(a.categoryFormat(QStringLiteral("ota")), QStringLiteral("D %{message}"));
}

// Walks one logger through its routing states; each block builds on the registrations and the flag
// left by the one before, so the order matters.
TEST(Routing, CategoryAppendersAndDefault)
{
    Logger logger;
    MemoryAppender plain, kevrin;
    plain.setFormat(QStringLiteral("%{category}:%{message}"));
    kevrin.setFormat(QStringLiteral("%{category}:%{message}"));
    logger.registerAppender(&plain);
    logger.registerCategoryAppender(QStringLiteral("kevrin"), &kevrin);

    logger.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", "kevrin", QStringLiteral("a"));
    logger.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", nullptr, QStringLiteral("b"));
    logger.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", "other", QStringLiteral("c"));
    EXPECT_EQ(kevrin.lines(), QStringList({"kevrin:a"}));
    // A category with its own appender bypasses the default ones. A null category, shown as empty
    // text, and a category nobody registered for both fall back to them.
    EXPECT_EQ(plain.lines(), QStringList({":b", "other:c"}));

    // With the flag on, a category's record goes to its own appenders and to the default ones as
    // well.
    logger.setDefaultCategoryAppendersToo(true);
    logger.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", "kevrin", QStringLiteral("d"));
    EXPECT_EQ(kevrin.lines().last(), QStringLiteral("kevrin:d"));
    EXPECT_EQ(plain.lines().last(), QStringLiteral("kevrin:d"));

    // Registered both ways, a record still arrives once.
    logger.registerCategoryAppender(QStringLiteral("kevrin"), &plain);
    logger.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", "kevrin", QStringLiteral("once"));
    EXPECT_EQ(plain.lines().filter(QStringLiteral("once")).size(), 1);
    // Removal drops both registrations at once; the appender then returns as a default one only.
    // That way the last record below can reach it only by the fallback.
    logger.removeAppender(&plain);
    logger.registerAppender(&plain);

    logger.removeAppender(&kevrin);
    logger.setDefaultCategoryAppendersToo(false);
    // With its last appender gone, the category counts as unregistered and falls back to the
    // default appenders even with the flag off.
    logger.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", "kevrin", QStringLiteral("e"));
    // The three are "a", "d" and "once"; "e" came after the removal.
    EXPECT_EQ(kevrin.lines().size(), 3);
    EXPECT_EQ(plain.lines().last(), QStringLiteral("kevrin:e"));
}

TEST(Levels, BelowDetailsLevelDropped)
{
    Logger logger;
    MemoryAppender a;
    a.setFormat(QStringLiteral("%{type}"));
    // The level is also accepted by name, here in lower case, and the threshold itself passes.
    a.setDetailsLevel(QStringLiteral("warning"));
    logger.registerAppender(&a);
    for (Logger::LogLevel l : {Logger::Trace, Logger::Debug, Logger::Info, Logger::Warning, Logger::Error,
                               Logger::Fatal})
        logger.write(at(1, 0, 0), l, "f.cpp", 1, "f", nullptr, QStringLiteral("m"));
    EXPECT_EQ(a.lines(), QStringList({"Warning", "Error", "Fatal"}));
}

TEST(Levels, FatalIsWrittenAndDoesNotAbort)
{
    MemoryAppender a;
    a.setFormat(QStringLiteral("%{type} %{category} %{message} %{function}"));
    cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), &a);
    LOG_FATAL("(test) fatal %d", 1);
    LOG_CFATAL("kevrin") << "(test) fatal" << 2;
    cuteLogger->removeAppender(&a);
    ASSERT_EQ(a.lines().size(), 2);
    EXPECT_TRUE(a.lines()[0].startsWith("Fatal kevrin (test) fatal 1 ")) << a.lines()[0].toStdString();
    // googletest puts a test's code into a member function called TestBody, and the format strips
    // its signature, so the qualified name ends the line.
    EXPECT_TRUE(a.lines()[0].endsWith("::TestBody")) << a.lines()[0].toStdString();
    // The 26 characters end with the blank after "fatal"; the streamed number and the function
    // name behind it are left unchecked.
    EXPECT_EQ(a.lines()[1].left(26), QStringLiteral("Fatal kevrin (test) fatal "));
    SUCCEED() << "still running";
}

TEST(Macros, AllFormsReachTheirCategory)
{
    MemoryAppender ota, kevrin;
    ota.setFormat(QStringLiteral("%{category}|%{message}|%{line}"));
    kevrin.setFormat(QStringLiteral("%{category}|%{message}"));
    cuteLogger->registerCategoryAppender(QStringLiteral("ota"), &ota);
    cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), &kevrin);
    // The four statements after this one are expected at line + 1 to line + 4, so they must each
    // stay on one line with nothing put between them, not even a comment.
    const int line = __LINE__;
    LOG_CINFO("ota")("(t) a %d", 1);
    LOG_CINFO("ota")() << "(t) b" << 2;
    LOG_CINFO("ota") << QStringLiteral("(t) c") << 3;
    LOG_CINFO("ota")(QStringLiteral("(t) d"));
    LOG_INFO("(t) e %s", "x");
    LOG_INFO() << "(t) f";
    LOG_INFO(QStringLiteral("(t) g"));
    cuteLogger->removeAppender(&ota);
    cuteLogger->removeAppender(&kevrin);
    // Streamed items are joined by one blank and a QString gets no quotes, so "(t) b" << 2 reads
    // "(t) b 2". The line numbers must be those of the calling statements.
    EXPECT_EQ(ota.lines(), QStringList({QStringLiteral("ota|(t) a 1|%1").arg(line + 1),
                                      QStringLiteral("ota|(t) b 2|%1").arg(line + 2),
                                      QStringLiteral("ota|(t) c 3|%1").arg(line + 3),
                                      QStringLiteral("ota|(t) d|%1").arg(line + 4)}));
    // The uncategorised macros land here in call order, and none of the "ota" records does.
    EXPECT_EQ(kevrin.lines(), QStringList({"kevrin|(t) e x", "kevrin|(t) f", "kevrin|(t) g"}));
}

TEST(FileAppender, AppendsAndCreatesFolder)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/sub/dir/log.txt";
    {
        // Neither "sub" nor "dir" exists yet, so the appender has to create both. The scope ends
        // its use of the file before the second appender opens it.
        FileAppender a(path);
        a.setFormat(QStringLiteral("%{message}\n"));
        a.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", QString(), QStringLiteral("one"));
    }
    FileAppender b(path);
    b.setFormat(QStringLiteral("%{message}\n"));
    b.write(at(1, 0, 0), Logger::Info, "f.cpp", 1, "f", QString(), QStringLiteral("two"));
    // Read while b is still alive, so a record must have reached the file by the time write
    // returns.
    EXPECT_EQ(readAll(path), QStringLiteral("one\ntwo\n"));
}

TEST(ConsoleAppender, WritesToStandardError)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/stderr.txt";
    // Empties the buffer first, or text pending from earlier would land in the captured file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, the only way back once descriptor 2
    // has been replaced.
    const int saved = dup(2);
    FILE *f = std::fopen(qPrintable(path), "w");
    ASSERT_NE(f, nullptr);
    dup2(fileno(f), 2);
    {
        ConsoleAppender a;
        a.setFormat(QStringLiteral("[%{type:-7}] %{message}\n"));
        a.write(at(1, 0, 0), Logger::Warning, "f.cpp", 1, "f", QString(), QStringLiteral("to the console"));
    }
    // Flushed before descriptor 2 is restored; text still buffered would otherwise go to the real
    // standard error and be missing from the file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(f);
    EXPECT_EQ(readAll(path), QStringLiteral("[Warning] to the console\n"));
}

TEST(Routing, DestroyedAppenderLeavesTheLogger)
{
    MemoryAppender kept;
    {
        // Destroyed while registered both as a default and as a category appender. The two records
        // below take one route each, so a registration left behind on either would reach a dead
        // object.
        MemoryAppender gone;
        cuteLogger->registerAppender(&gone);
        cuteLogger->registerCategoryAppender(QStringLiteral("ota"), &gone);
    }
    cuteLogger->registerCategoryAppender(QStringLiteral("ota"), &kept);
    LOG_CINFO("ota")("(t) after");
    LOG_CINFO("nobody")("(t) to the console only");
    // No format was set, so this line also shows the appender's default: level, then message.
    EXPECT_EQ(kept.lines(), QStringList({"Info (t) after"}));
}

TEST(RollingFile, StationLogRollsDailyAndKeepsSeven)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/log";
    // Puts the appender on the process-wide logger, which is why the records below go through
    // cuteLogger and not through a.
    RollingFileAppender *a = cuteLoggerSetupStationLog(folder);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->datePattern(), RollingFileAppender::DailyRollover);
    EXPECT_EQ(a->logFilesLimit(), 7);

    // Ten days, two records a day, one of them below the file's level.
    for (int day = 1; day <= 10; ++day) {
        cuteLogger->write(at(day, 8, 30), Logger::Info, "x.cpp", day, "f", "kevrin",
                          QStringLiteral("day %1").arg(day));
        cuteLogger->write(at(day, 9, 0), Logger::Debug, "x.cpp", day, "f", "main", QStringLiteral("dropped"));
        // The last millisecond of the day must still count to that day. The null category gives a
        // blank column of six characters.
        cuteLogger->write(at(day, 23, 59, 59, 999), Logger::Warning, "x.cpp", 2, "f", nullptr,
                          QStringLiteral("late %1").arg(day));
    }
    // The limit of seven includes the current file: "testlog" holds 10 March, the six rolled files
    // hold 4 to 9 March, and the first three days are gone.
    const QStringList expected = {"testlog",            "testlog.2026-03-04", "testlog.2026-03-05",
                                  "testlog.2026-03-06", "testlog.2026-03-07", "testlog.2026-03-08",
                                  "testlog.2026-03-09"};
    EXPECT_EQ(filesIn(folder), expected);
    // A rolled file is named after the day of its records, not after the day on which the next
    // record caused the roll.
    EXPECT_EQ(readAll(folder + "/testlog.2026-03-04"),
              QStringLiteral("[2026-03-04 08:30:00.000] [Info ][kevrin] (4   ) day 4\n"
                             "[2026-03-04 23:59:59.999] [Warning][      ] (2   ) late 4\n"));
    EXPECT_EQ(readAll(folder + "/testlog"),
              QStringLiteral("[2026-03-10 08:30:00.000] [Info ][kevrin] (10  ) day 10\n"
                             "[2026-03-10 23:59:59.999] [Warning][      ] (2   ) late 10\n"));

    // A record from an earlier day (clock set back) stays in the current file.
    cuteLogger->write(at(9, 12, 0), Logger::Info, "x.cpp", 3, "f", "ota", QStringLiteral("back"));
    EXPECT_EQ(filesIn(folder), expected);
    EXPECT_TRUE(readAll(folder + "/testlog").endsWith("[ota   ] (3   ) back\n"));

    // The same appender follows a new folder.
    const QString folder2 = tmp.path() + "/log2";
    // A second call must move the existing appender; another one beside it would keep writing to
    // the first folder too.
    EXPECT_EQ(cuteLoggerSetupStationLog(folder2), a);
    cuteLogger->write(at(11, 1, 0), Logger::Error, "x.cpp", 5, "f", "melv", QStringLiteral("moved"));
    // The record is a day later than the last roll in the old folder, yet nothing is rolled here,
    // as the new folder had no file to roll.
    EXPECT_EQ(filesIn(folder2), QStringList({"testlog"}));
}

TEST(RollingFile, PatternsNameFilesByPeriod)
{
    struct Case
    {
        RollingFileAppender::DatePattern pattern;
        std::vector<QDateTime> times;
        QStringList files;
    };
    // Thirty seconds before noon, so one short step crosses a minute, an hour and a half day
    // together.
    const QDateTime base(QDate(2026, 3, 4), QTime(11, 59, 30)); // a Wednesday
    // Each row stays inside its period as long as it can and then steps out; the newest period is
    // always in plain "log". 29 seconds on is 11:59:59 and 30 is 12:00:00. Four days on is Sunday
    // 8 March, still in the week named after Monday 2 March, and five is the next Monday. 27 days
    // on is 31 March, and 28 is 1 April.
    const Case cases[] = {
        {RollingFileAppender::MinutelyRollover,
         {base, base.addSecs(29), base.addSecs(30)},
         {"log", "log.2026-03-04_11-59"}},
        {RollingFileAppender::HourlyRollover, {base, base.addSecs(3600)}, {"log", "log.2026-03-04_11"}},
        {RollingFileAppender::HalfDailyRollover,
         {base, base.addSecs(60), base.addSecs(12 * 3600 + 60)},
         {"log", "log.2026-03-04_AM", "log.2026-03-04_PM"}},
        {RollingFileAppender::WeeklyRollover,
         {base, base.addDays(4), base.addDays(5)},
         {"log", "log.2026-03-02"}},
        {RollingFileAppender::MonthlyRollover,
         {base, base.addDays(27), base.addDays(28)},
         {"log", "log.2026-03"}},
    };
    for (const Case &c : cases) {
        // Every row writes to the same file name, so each needs a folder of its own.
        QTemporaryDir tmp;
        RollingFileAppender a(tmp.path() + "/log");
        a.setDatePattern(c.pattern);
        a.setFormat(QStringLiteral("%{message}\n"));
        for (const QDateTime &t : c.times)
            a.write(t, Logger::Info, "f.cpp", 1, "f", QString(), t.toString(Qt::ISODate));
        EXPECT_EQ(filesIn(tmp.path()), c.files) << int(c.pattern);
    }
}

TEST(RollingFile, OldFileOfEarlierPeriodIsRolledAndForeignFilesKept)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/testlog";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
        // Closing flushes the text before the time is set; a later flush would stamp the file with
        // the present. The file is reopened for reading and writing because setFileTime needs it
        // open and WriteOnly alone would empty it.
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 2, 1), QTime(10, 0)), QFileDevice::FileModificationTime));
    }
    // Shares the log's prefix but has no date behind it, so it must neither count towards the
    // limit nor be removed.
    QFile(tmp.path() + "/testlog.notes").open(QIODevice::WriteOnly);
    {
        // A file of that day was rolled before (the clock went back): joined.
        QFile f(tmp.path() + "/testlog.2026-02-01");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older\n");
    }
    RollingFileAppender a(path);
    // Two files: the current one and one rolled.
    a.setLogFilesLimit(2);
    a.setFormat(QStringLiteral("%{message}\n"));
    a.write(at(1, 10, 0), Logger::Info, "f.cpp", 1, "f", QString(), QStringLiteral("new"));
    // The leftover file's period comes from its modification time. Its text goes behind what the
    // dated file already holds, so the older text stays first.
    EXPECT_EQ(readAll(tmp.path() + "/testlog.2026-02-01"), QStringLiteral("older\nold\n"));
    EXPECT_EQ(readAll(path), QStringLiteral("new\n"));
    a.write(at(2, 10, 0), Logger::Info, "f.cpp", 1, "f", QString(), QStringLiteral("next"));
    // The second roll makes three dated or current files, one over the limit, so the one from
    // February goes.
    EXPECT_EQ(filesIn(tmp.path()), QStringList({"testlog", "testlog.2026-03-01", "testlog.notes"}));
}

TEST(Threads, ConcurrentWritesKeepWholeLines)
{
    QTemporaryDir tmp;
    Logger logger;
    RollingFileAppender file(tmp.path() + "/testlog");
    file.setFormat(cuteLoggerStationLogFormat());
    // The records span three days, so a limit of three removes no file and the final count can
    // demand every record.
    file.setLogFilesLimit(3);
    MemoryAppender capture;
    logger.registerAppender(&file);
    // The file is reached by both routes: odd records come by their category, even ones by the
    // default appenders.
    logger.registerCategoryAppender(QStringLiteral("kevrin"), &file);
    logger.registerCategoryAppender(QStringLiteral("kevrin"), &capture);

    constexpr int kThreads = 6, kRecords = 300;
    std::atomic<bool> stop{false};
    // Changes and reads formats while the writers run. The text set is the same each time, so only
    // the locking is put to the test, not the content.
    std::thread formatter([&] {
        while (!stop.load()) {
            capture.setFormat(QStringLiteral("%{message}"));
            capture.setCategoryFormat(QStringLiteral("kevrin"), QStringLiteral("%{message}"));
            (void)file.format();
            std::this_thread::yield();
        }
    });
    // Indexed by i / 100, so kRecords may not exceed 300 without another day here.
    const QDateTime days[] = {at(1, 10, 0), at(2, 10, 0), at(3, 10, 0)};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i)
                logger.write(days[i / 100], Logger::Info, "f.cpp", t, "f", (i % 2) ? "kevrin" : nullptr,
                             QStringLiteral("t%1 r%2").arg(t).arg(i));
        });
    for (auto &w : writers)
        w.join();
    // Set only after the writers have joined, so the format changes overlap all of the writing.
    stop = true;
    formatter.join();

    // Only odd records carry the category: 6 threads times 300 records, halved, is 900.
    EXPECT_EQ(capture.lines().size(), kThreads * kRecords / 2);
    int lines = 0;
    for (const QString &name : filesIn(tmp.path())) {
        for (const QString &l : readAll(tmp.path() + "/" + name).split('\n', Qt::SkipEmptyParts)) {
            // Two records mixed into one line could lose this head, and a split one would also
            // upset the count below.
            EXPECT_TRUE(l.startsWith("[2026-03-0") && l.contains("] [Info ][")) << l.toStdString();
            ++lines;
        }
    }
    // Threads run at different speeds, so a few records may reach a day that
    // has already been rolled; none is lost or torn.
    EXPECT_EQ(lines, kThreads * kRecords);
}

// Past a bound the oldest lines go: the newest are always in the files.
TEST(RollingFile, LogAtItsBoundKeepsTheNewestLinesWithANotice)
{
    struct Case
    {
        const char *what;
        // Zero means no bound of that kind. perFile covers a day's current file together with its
        // older ".1" piece, while total covers all the log's files.
        qint64 perFile, total;
        int filesLimit;
        const char *rolledBefore; // a rolled day's file already there, its text
        const char *notice;
        QStringList files; // after the day's lines
    };
    // 701 bytes with the newline. In the last row 2000 + 701 stays under 3000, so the day's own
    // bound is met first and this file survives; with the total bound alone it is removed.
    const QString earlier(QString(700, QLatin1Char('e')) + QLatin1Char('\n'));
    const Case cases[] = {
        {"a day's lines", 2000, 0, 0, "", "log file reached its bound of 2000 bytes: its older lines were removed",
         {"testlog", "testlog.2026-03-02.1"}},
        // The earlier day's file goes first, then the day's own older lines.
        {"all files", 0, 3000, 0, "earlier", "log file reached its bound of 3000 bytes: its older lines were removed",
         {"testlog", "testlog.2026-03-02.1"}},
        {"both, the day's the smaller", 2000, 3000, 7, "earlier",
         "log file reached its bound of 2000 bytes: its older lines were removed",
         {"testlog", "testlog.2026-03-01", "testlog.2026-03-02.1"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/testlog";
        // Only whether the field is empty matters; the text written is that of earlier.
        if (*c.rolledBefore) {
            QFile f(path + ".2026-03-01");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier.toUtf8());
        }
        RollingFileAppender a(path);
        a.setFormat(QStringLiteral("%{message}\n"));
        a.setSizeBounds(c.perFile, c.total);
        a.setLogFilesLimit(c.filesLimit);
        constexpr int kLines = 1000; // 20 bytes each: ten times what a bound holds
        // The seconds repeat, but every record stays on 2 March, so whatever splits the file here
        // is its size and not the date.
        for (int i = 0; i < kLines; ++i)
            a.write(at(2, 10, 0, i % 60), Logger::Info, "f.cpp", 1, "f", QString(),
                    QStringLiteral("line %1 .........").arg(i, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(filesIn(tmp.path()), c.files) << c.what;
        qint64 total = 0;
        for (const QString &name : filesIn(tmp.path()))
            total += QFileInfo(tmp.path() + "/" + name).size();
        // Where both bounds are set, the total is the one that covers every file in the folder.
        EXPECT_LE(total, c.total ? c.total : c.perFile) << c.what;

        // The day's lines, oldest first: a notice, then an unbroken run of
        // lines up to the last one written, a third of a bound at least.
        const QStringList lines =
            (readAll(path + ".2026-03-02.1") + readAll(path)).split('\n', Qt::SkipEmptyParts);
        // At least one, since ten times the bound is written and the trimming may repeat, each
        // time with a notice.
        EXPECT_GE(lines.filter(c.notice).size(), 1) << c.what;
        // Leaves the notices out, so what remains can be checked as one numbered run.
        const QStringList kept = QStringList(lines).filter(QRegularExpression("^line \\d{4} "));
        // 33 lines of 20 bytes are 660, about a third of the smaller bound. The assertion also
        // guards last() below against an empty list.
        ASSERT_GE(kept.size(), 33) << c.what;
        EXPECT_EQ(kept.last(), QStringLiteral("line %1 .........").arg(kLines - 1, 4, 10, QLatin1Char('0'))) << c.what;
        for (int i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i], QStringLiteral("line %1 .........")
                                   .arg(kLines - kept.size() + i, 4, 10, QLatin1Char('0'))) << c.what;

        // The next day begins its own file; the day's piece stays beside its file.
        a.write(at(3, 10, 0), Logger::Info, "f.cpp", 1, "f", QString(), QStringLiteral("next day"));
        EXPECT_EQ(readAll(path), QStringLiteral("next day\n")) << c.what;
        // The roll renames the current file to the plain dated name, so the newest lines are there
        // and the older ones stay in ".1".
        EXPECT_TRUE(readAll(path + ".2026-03-02").endsWith(QStringLiteral("line %1 .........\n").arg(kLines - 1, 4, 10, QLatin1Char('0'))))
            << c.what;
        EXPECT_TRUE(QFileInfo::exists(path + ".2026-03-02.1")) << c.what;
    }
}

// The files limit counts periods: a period's older piece goes with its file.
TEST(RollingFile, FilesLimitTakesADaysPiecesTogether)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/testlog";
    RollingFileAppender a(path);
    a.setFormat(QStringLiteral("%{message}\n"));
    // 200 lines of 21 bytes make 4200 a day, over the 2000 allowed, so each day leaves an older
    // piece as well.
    a.setSizeBounds(2000, 0);
    a.setLogFilesLimit(2);
    for (int day = 1; day <= 3; ++day)
        for (int i = 0; i < 200; ++i)
            a.write(at(day, 10, 0), Logger::Info, "f.cpp", 1, "f", QString(),
                    QStringLiteral("day %1 line %2 ....").arg(day).arg(i, 4, 10, QLatin1Char('0')));
    // Four files under a limit of two: 3 March is "testlog" with its ".1" piece, 2 March its dated
    // file with its own. Both files of 1 March are gone; counting single files would have broken
    // up 2 March.
    EXPECT_EQ(filesIn(tmp.path()),
              QStringList({"testlog", "testlog.2026-03-02", "testlog.2026-03-02.1", "testlog.2026-03-03.1"}));
}
