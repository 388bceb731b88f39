/*
 * Turns what the test cameras recorded and what the window emitted into values a test can compare.
 * SetUp starts the command log before a test makes its window. addCamera starts a camera that
 * records to a temporary file, and the file's place in recordFiles is the index that ptzAtCamera
 * and requestsAtCamera take. TearDown removes the window first, then the log, the cameras and
 * their files.
 */
#include "manual_fixture.h"

#include "IPCEvent.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTest>

#include <unistd.h>

namespace {

// The camera protocol's PTZ requests: the first code is the stop, the
// others follow in KPtzCommand order.
constexpr quint32 kPtzFirst = 0x101A1000;
// Inclusive upper end: 0x1012 - 0x1000 = 18, so ptzAtCamera yields commands 0 to 18.
constexpr quint32 kPtzLast = 0x101A1012;

// A file that does not open gives an empty list. Blank lines, such as the one after the last
// newline, are skipped; a line that is not a JSON object becomes an empty object, whose "cmd"
// reads as 0.
QList<QJsonObject> recordLines(const std::string &path)
{
    QList<QJsonObject> lines;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

} // namespace

void PrintTo(const PtzAtCamera &p, std::ostream *os)
{
    *os << '{' << p.cmd << ", " << p.speed << ", " << p.preset << '}';
}

SetupLog::SetupLog()
{
    // Connected without a receiver object, the lambda runs directly in the emitting thread, hence
    // the lock. It holds `this`, so the destructor has to disconnect it.
    m_connection = QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2,
                                    [this](SetupCommand cmd, QVariant v1, QVariant v2, QVariant v3) {
                                        QMutexLocker l(&m_lock);
                                        m_sent.append({cmd, v1, v2, v3});
                                    });
}

SetupLog::~SetupLog()
{
    QObject::disconnect(m_connection);
}

QList<SetupLog::Sent> SetupLog::sent()
{
    QMutexLocker l(&m_lock);
    return m_sent;
}

QList<SetupLog::Sent> SetupLog::sent(SetupCommand cmd)
{
    QList<Sent> out;
    // Filters the copy that sent() returns. Holding m_lock here would deadlock, as sent() takes it
    // itself and QMutex is not recursive.
    for (const Sent &s : sent())
        if (s.cmd == cmd)
            out << s;
    return out;
}

void SetupLog::clear()
{
    QMutexLocker l(&m_lock);
    m_sent.clear();
}

void ManualTest::SetUp()
{
    WindowTest::SetUp();
    commands = std::make_unique<SetupLog>();
}

void ManualTest::TearDown()
{
    // The window goes while the command log and the cameras still exist; the record files are
    // unlinked after the cameras that write them are gone.
    destroyWindow();
    WindowTest::TearDown();
    commands.reset();
    cameras.clear();
    for (const std::string &f : recordFiles)
        unlink(f.c_str());
    recordFiles.clear();
    IPCHelper::clear();
}

ipctest::Camera &ManualTest::addCamera(int host, const std::string &serial, const std::string &password,
                                       std::vector<std::string> extra)
{
    char tmpl[] = "/tmp/zd-manual-record-XXXXXX";
    // mkstemp creates the file and puts its final name into tmpl. Only the name is needed, for
    // --record, so the descriptor is closed.
    const int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    recordFiles.push_back(tmpl);
    ipctest::CameraSetup setup;
    setup.address = "127.0.0." + std::to_string(host);
    setup.serial = serial;
    setup.password = password;
    setup.extra = std::move(extra);
    setup.extra.insert(setup.extra.end(), {"--record", tmpl});
    cameras.push_back(std::make_unique<ipctest::Camera>(setup));
    EXPECT_TRUE(cameras.back()->ready()) << serial;
    // The camera lives on the heap, so the reference stays valid when a later addCamera grows the
    // vector.
    return *cameras.back();
}

IPCHelper::Device ManualTest::registered(const QString &serial, bool connected, int ms)
{
    // Holds the last lookup, so after a timeout the result may be null or not connected; the
    // failure is reported but the test goes on.
    IPCHelper::Device device;
    EXPECT_TRUE(waitUntil(
        [&] {
            device = IPCHelper::getDevice(serial);
            return device && (!connected || IPCHelper::getDeviceConnectStatus(device) == KCS_CONNECTED);
        },
        ms))
        << serial.toStdString() << (connected ? " connected" : " registered");
    return device;
}

QList<PtzAtCamera> ManualTest::ptzAtCamera(size_t index)
{
    QList<PtzAtCamera> out;
    for (const QJsonObject &line : recordLines(recordFiles.at(index))) {
        // A double holds any 32-bit code exactly, while toInt() would give 0 above 0x7FFFFFFF.
        const quint32 code = quint32(line.value("cmd").toDouble());
        if (code < kPtzFirst || code > kPtzLast)
            continue;
        // The body is JSON text ending in its terminating NUL.
        QByteArray body = QByteArray::fromHex(line.value("payload").toString().toLatin1());
        while (body.endsWith('\0'))
            body.chop(1);
        out << PtzAtCamera{int(code - kPtzFirst), line.value("param").toInt(), QJsonDocument::fromJson(body).object().value("ID").toInt()};
    }
    return out;
}

QList<quint32> ManualTest::requestsAtCamera(size_t index)
{
    QList<quint32> out;
    for (const QJsonObject &line : recordLines(recordFiles.at(index)))
        out << quint32(line.value("cmd").toDouble());
    return out;
}

void ManualTest::setCurrentDevice(const IPCHelper::Device &device)
{
    FrmZendrelProbe::currentDevice(*window) = device;
}

void ManualTest::click(const char *button)
{
    auto *b = child<QAbstractButton>(button);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

bool ManualTest::testLogHas(const QString &text) const
{
    // The text has to match a whole cell. A missing table or an empty cell counts as no match.
    auto *table = child<QTableWidget>("tableWidgetLog");
    for (int row = 0; table && row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            if (table->item(row, column) && table->item(row, column)->text() == text)
                return true;
    return false;
}
