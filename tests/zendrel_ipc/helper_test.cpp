// The device registry: what it hands out, in which order, and the state it
// shows for a camera.
#include "IPCLoginMemory.h"
#include "zd_tick.h"
#include "sdk_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using namespace ipctest;

// DORC connection state the library reports for a camera that connected.
constexpr int kDorConnected = DOR_CONN_CONNECTED;

class HelperTest : public SdkTest
{
};

TEST_F(HelperTest, UnknownSerialGivesNullAndAddsNothing)
{
    EXPECT_FALSE(IPCHelper::getDevice(QStringLiteral("nobody")));
    EXPECT_TRUE(IPCHelper::getDevices().isEmpty());
    EXPECT_FALSE(IPCHelper::nextDeviceToTest());
    // No test state was written: a camera registered now is handed out.
    const IPCHelper::Device d = dorcDevice("SN-1");
    IPCHelper::addDevice("SN-1", d);
    EXPECT_EQ(IPCHelper::nextDeviceToTest(), d);
}

TEST_F(HelperTest, AddingAKnownSerialReplacesTheHandleAndOldHoldersKeepAWorkingObject)
{
    const IPCHelper::Device first = dorcDevice("SN-1", 10);
    const IPCHelper::Device second = dorcDevice("SN-1", 20);
    IPCHelper::addDevice("SN-1", first);
    IPCHelper::addDevice("SN-1", second);
    EXPECT_EQ(IPCHelper::getDevice("SN-1"), second);
    EXPECT_EQ(IPCHelper::getDevices().size(), 1);
    EXPECT_EQ(first->serialNumber(), QStringLiteral("SN-1"));
    EXPECT_EQ(connectAs(first, kDorConnected), KRET_OK);
    EXPECT_EQ(first->getConnectStatus(), KCS_CONNECTED);
}

// Room for a new camera: the one silent longest that is not logged in goes,
// once the registry holds `most`; a logged-in one is passed over, and one
// logged in to in this run whose session ended goes only when no other can.
TEST_F(HelperTest, RoomIsMadeByTheCameraSilentLongestThatIsNotLoggedIn)
{
    struct Step
    {
        // "add X", "answer X", "login X", "known X" (logged in to in this
        // run, its session over), "remove X" or "drop X" (X: the one to
        // drop, "-" none)
        const char *what;
        int most;
    };
    const std::vector<Step> steps = {
        {"add A", 0},   {"add B", 0},    {"add C", 0},    {"drop -", 4}, {"drop A", 3},
        {"answer A", 0}, {"drop B", 3},  {"login B", 0},  {"drop C", 3}, {"answer C", 0},
        {"drop A", 3},  {"login A", 0},  {"login C", 0},  {"drop -", 3}, {"remove B", 0},
        {"drop -", 2},
        {"add KD", 0},  {"add KE", 0},   {"add F", 0},    {"known KD", 0}, {"known KE", 0},
        {"drop F", 5},  {"remove F", 0}, {"drop KD", 4},
    };
    QHash<QString, IPCHelper::Device> made;
    for (size_t i = 0; i < steps.size(); ++i) {
        const QStringList w = QString::fromLatin1(steps[i].what).split(' ');
        const QString serial = QStringLiteral("SN-") + w[1];
        if (w[0] == "add") {
            made.insert(serial, dorcDevice(serial));
            IPCHelper::addDevice(serial, made.value(serial));
        } else if (w[0] == "answer") {
            IPCHelper::deviceAnswered(serial);
        } else if (w[0] == "login") {
            ASSERT_EQ(connectAs(made.value(serial), kDorConnected), KRET_OK);
        } else if (w[0] == "known") {
            IPCHelper::loggedIn(serial, kTextString(made.value(serial)->getUserData().Address));
        } else if (w[0] == "remove") {
            IPCHelper::removeDevice(serial);
        } else {
            const IPCHelper::Device drop = IPCHelper::deviceToDropForRoom(steps[i].most);
            EXPECT_EQ(drop ? drop->serialNumber() : QStringLiteral("SN--"), serial) << "step " << i;
        }
    }
}

// Many serial numbers at one address at once: while a few others answer
// there, another logged in there counts as made up. The made-up ones without
// a session go for room first, then one with its session; the camera logged
// in last at the address is the one there: it keeps its room while its
// session lasts and its lines are written whole, until another logs in there.
TEST_F(HelperTest, AtAnAddressOfMadeUpCamerasTheOneLoggedInLastKeepsItsRoom)
{
    const char *host = "10.9.8.9";
    for (int i = 0; i < IPCLoginMemory::PerAddress; ++i)
        IPCHelper::logins().answered(QStringLiteral("HOST-%1").arg(i), QLatin1String(host), zd_tick_ms());
    struct Step
    {
        // "add X" (at the host, "add X elsewhere": at another address),
        // "session X", "login X" (its login passed: remembered or not),
        // "drop X" (the one to drop, "-" none; then removed), "known X" /
        // "unknown X" (isKnownCamera)
        const char *what;
        int most;
    };
    const std::vector<Step> steps = {
        {"add REAL elsewhere", 0}, {"session REAL", 0}, {"login REAL", 0},
        {"add MADE-UP", 0},        {"session MADE-UP", 0},
        {"add SILENT", 0},
        {"add LINE", 0},           {"session LINE", 0}, {"login LINE", 0},
        {"known REAL", 0},         {"known LINE", 0},   {"unknown MADE-UP", 0}, {"unknown SILENT", 0},
        {"drop SILENT", 4},        {"drop MADE-UP", 3}, {"drop -", 2},
        // Another logs in there: it is the one there now.
        {"add NEXT", 0},           {"session NEXT", 0}, {"login NEXT", 0},
        {"drop LINE", 3},          {"drop -", 2},
    };
    QHash<QString, IPCHelper::Device> made;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        const QStringList w = QString::fromLatin1(steps[i].what).split(' ');
        const QString serial = w[1];
        const IPCHelper::Device device = made.value(serial);
        if (w[0] == "add") {
            made.insert(serial, handle(record(serial, 0, 0x14, w.size() > 2 ? "10.9.8.10" : host)));
            IPCHelper::addDevice(serial, made.value(serial));
        } else if (w[0] == "session") {
            ASSERT_EQ(connectAs(device, kDorConnected), KRET_OK);
        } else if (w[0] == "login") {
            EXPECT_EQ(IPCHelper::loggedIn(serial, kTextString(device->getUserData().Address)), w[1] == "REAL");
        } else if (w[0] == "known" || w[0] == "unknown") {
            EXPECT_EQ(IPCHelper::isKnownCamera(device), w[0] == "known");
        } else {
            const IPCHelper::Device drop = IPCHelper::deviceToDropForRoom(steps[i].most);
            EXPECT_EQ(drop ? drop->serialNumber() : QStringLiteral("-"), serial);
            if (drop)
                IPCHelper::removeDevice(drop->serialNumber());
        }
    }
}

struct HandOutCase
{
    const char *name;
    int state;            // test state before: 0 none, 1 or 2 as handed out
    bool connectedNow;
    bool taken;
    bool takenAgain;      // by a further call, in the same connection state
};

void PrintTo(const HandOutCase &c, std::ostream *os)
{
    *os << c.name;
}

class NextDeviceTest : public HelperTest, public ::testing::WithParamInterface<HandOutCase>
{
};

TEST_P(NextDeviceTest, HandsOutByTestStateAndConnection)
{
    const HandOutCase &c = GetParam();
    const IPCHelper::Device d = dorcDevice("SN-T", 5);
    IPCHelper::addDevice("SN-T", d);
    if (c.state == 2) {
        ASSERT_EQ(connectAs(d, kDorConnected), KRET_OK);
    }
    if (c.state != 0) {
        ASSERT_EQ(IPCHelper::nextDeviceToTest(), d);
    }
    if (c.connectedNow && d->getConnectStatus() != KCS_CONNECTED) {
        ASSERT_EQ(connectAs(d, kDorConnected), KRET_OK);
    }
    if (!c.connectedNow)
        d->disconnect();
    EXPECT_EQ(IPCHelper::nextDeviceToTest() == d, c.taken);
    EXPECT_EQ(IPCHelper::nextDeviceToTest() == d, c.takenAgain);
    // A new session hands every camera out again.
    IPCHelper::clearTestStates();
    EXPECT_EQ(IPCHelper::nextDeviceToTest(), d);
}

INSTANTIATE_TEST_SUITE_P(States, NextDeviceTest,
                         ::testing::Values(HandOutCase{"NoneUnconnected", 0, false, true, false},
                                           HandOutCase{"NoneConnected", 0, true, true, false},
                                           HandOutCase{"HandedOutUnconnectedStillUnconnected", 1, false, false, false},
                                           HandOutCase{"HandedOutUnconnectedNowConnected", 1, true, true, false},
                                           HandOutCase{"HandedOutConnectedStillConnected", 2, true, false, false},
                                           HandOutCase{"HandedOutConnectedNowUnconnected", 2, false, false, false}),
                         [](const ::testing::TestParamInfo<HandOutCase> &i) { return std::string(i.param.name); });

TEST_F(HelperTest, HandsOutLongestRunningFirstAndKeepsEqualRunTimes)
{
    const quint64 big = 0xFFFFFFFF00000000ull; // run times are unsigned 64-bit
    const IPCHelper::Device low = dorcDevice("LOW", 1);
    const IPCHelper::Device midA = dorcDevice("MID-A", 500);
    const IPCHelper::Device midB = dorcDevice("MID-B", 500);
    const IPCHelper::Device high = dorcDevice("HIGH", big);
    for (const IPCHelper::Device &d : {low, midA, midB, high})
        IPCHelper::addDevice(d->serialNumber(), d);

    const QList<IPCHelper::Device> byRunTime = IPCHelper::getDevicesByRunTime();
    ASSERT_EQ(byRunTime.size(), 4);
    EXPECT_EQ(byRunTime[0], high);
    EXPECT_TRUE((byRunTime[1] == midA && byRunTime[2] == midB) || (byRunTime[1] == midB && byRunTime[2] == midA));
    EXPECT_EQ(byRunTime[3], low);

    QList<IPCHelper::Device> handedOut;
    while (const IPCHelper::Device d = IPCHelper::nextDeviceToTest())
        handedOut << d;
    EXPECT_EQ(handedOut, byRunTime);
    IPCHelper::clearTestStates();
    EXPECT_EQ(IPCHelper::nextDeviceToTest(), high);
}

struct StatusCase
{
    const char *name;
    int protocolSet;
    int connectState;   // reported by the library at connect; 0: not connected
    bool openStream;    // the stream of the active type is opened, then closed
    KChannelStatus want;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConnectStatusTest : public HelperTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(ConnectStatusTest, ShowsTheConnectionOrTheFirstStreamThatIsNotConnected)
{
    const StatusCase &c = GetParam();
    AppConfig::ActiveStream = 1;
    const IPCHelper::Device d = dorcDevice("SN-S", 1, c.protocolSet);
    if (c.connectState != 0)
        connectAs(d, c.connectState);
    if (c.openStream) {
        ASSERT_EQ(d->openStream(0, AppConfig::ActiveStream, 3000), KRET_OK);
        dorc_control::waitIdle();
        ASSERT_EQ(d->getStreamStatus(0, AppConfig::ActiveStream), KCS_CONNECTED);
        d->closeStream(0, AppConfig::ActiveStream);
    }
    EXPECT_EQ(IPCHelper::getDeviceConnectStatus(d), c.want);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("(ihpe)")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ConnectStatusTest,
                         ::testing::Values(
                             // Stream protocol 1: the streams count.
                             StatusCase{"ConnectedStreamClosed", 0x30, kDorConnected, true, KCS_CLOSED_BY_USER},
                             StatusCase{"ConnectedStreamNeverOpened", 0x30, kDorConnected, false, KCS_UNCONNECTED},
                             // Stream protocol 2: the connection alone.
                             StatusCase{"RtspConnected", 0x14, kDorConnected, false, KCS_CONNECTED},
                             StatusCase{"NotConnected", 0x30, 0, false, KCS_UNCONNECTED},
                             StatusCase{"Upgrading", 0x14, DOR_CONN_UPGRADING, false, KCS_UPGRADING}),
                         [](const ::testing::TestParamInfo<StatusCase> &i) { return std::string(i.param.name); });

TEST_F(HelperTest, NullDeviceShowsFailedAndIsLogged)
{
    EXPECT_EQ(IPCHelper::getDeviceConnectStatus(IPCHelper::Device()), KCS_FAILED);
    EXPECT_EQ(log.lines().filter(QStringLiteral("(ihpe)")), QStringList({"Error (ihpe) dev is null"}));
}

TEST_F(HelperTest, ParkedDevicesAreFoundByIdentityOrByTheEarliestOfASerial)
{
    const IPCHelper::Device first = dorcDevice("SN-P");
    const IPCHelper::Device second = dorcDevice("SN-P");
    const quint64 a = IPCHelper::addDeletedDevice(first);
    const quint64 b = IPCHelper::addDeletedDevice(second);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(IPCHelper::addDeletedDevice(first), a);
    EXPECT_EQ(IPCHelper::getDeletedDevice(a), first);
    EXPECT_EQ(IPCHelper::getDeletedDevice(b), second);
    EXPECT_EQ(IPCHelper::getDeletedDevice(QStringLiteral("SN-P")), first);
    EXPECT_FALSE(IPCHelper::getDeletedDevice(QStringLiteral("SN-Q")));
    IPCHelper::removeDeletedDevice(first);
    EXPECT_FALSE(IPCHelper::getDeletedDevice(a));
    EXPECT_EQ(IPCHelper::getDeletedDevice(QStringLiteral("SN-P")), second);
    // A parked camera and a registered one of the same serial live side by side.
    const IPCHelper::Device current = dorcDevice("SN-P");
    IPCHelper::addDevice("SN-P", current);
    EXPECT_EQ(IPCHelper::getDevice("SN-P"), current);
    EXPECT_EQ(IPCHelper::getDeletedDevice(QStringLiteral("SN-P")), second);
}

// Parked and released out of order, as the delayed releases and the search
// interleave: each serial's earliest parked device is the one found, each id
// finds its own device, and a released device parked again gets a new id.
TEST_F(HelperTest, ParkedSetAgreesWithAListOfTheParkedInParkOrder)
{
    std::vector<IPCHelper::Device> devices;
    for (int i = 0; i < 12; ++i)
        devices.push_back(dorcDevice(QStringLiteral("SN-%1").arg(i % 3)));
    struct Parked
    {
        IPCHelper::Device device;
        quint64 id;
    };
    std::vector<Parked> model; // in park order
    auto check = [&](const char *when) {
        for (int s = 0; s < 3; ++s) {
            const QString serial = QStringLiteral("SN-%1").arg(s);
            IPCHelper::Device earliest;
            for (const Parked &p : model)
                if (!earliest && p.device->serialNumber() == serial)
                    earliest = p.device;
            EXPECT_EQ(IPCHelper::getDeletedDevice(serial), earliest) << when << " " << serial.toStdString();
        }
        for (const Parked &p : model)
            EXPECT_EQ(IPCHelper::getDeletedDevice(p.id), p.device) << when;
    };
    for (const IPCHelper::Device &d : devices)
        model.push_back({d, IPCHelper::addDeletedDevice(d)});
    check("all parked");
    // Released in the order 5, 0, 11, 3, 6, ...: the earliest of a serial
    // goes first for some, a later one for others.
    for (size_t k = 0; k < devices.size(); k += 2) {
        const IPCHelper::Device gone = devices[(k * 5 + 5) % devices.size()];
        IPCHelper::removeDeletedDevice(gone);
        const quint64 oldId = std::find_if(model.begin(), model.end(), [&](const Parked &p) {
                                  return p.device == gone;
                              })->id;
        model.erase(std::remove_if(model.begin(), model.end(), [&](const Parked &p) { return p.device == gone; }),
                    model.end());
        check("after a release");
        EXPECT_FALSE(IPCHelper::getDeletedDevice(oldId));
        if (k % 4 == 0) {
            const quint64 again = IPCHelper::addDeletedDevice(gone);
            EXPECT_GT(again, oldId);
            model.push_back({gone, again});
            check("parked again");
        }
    }
    // Releasing an unparked or null device changes nothing.
    IPCHelper::removeDeletedDevice(dorcDevice(QStringLiteral("SN-0")));
    IPCHelper::removeDeletedDevice(IPCHelper::Device());
    EXPECT_EQ(IPCHelper::addDeletedDevice(IPCHelper::Device()), 0u);
    check("nothing changed");
    QList<IPCHelper::Device> inParkOrder;
    for (const Parked &p : model)
        inParkOrder << p.device;
    EXPECT_EQ(IPCHelper::takeDeletedDevices(), inParkOrder);
    EXPECT_FALSE(IPCHelper::getDeletedDevice(QStringLiteral("SN-0")));
}

} // namespace
