// The command connection and the stream connections through the library:
// what connect and openStream hand it, every state report and the status it
// leaves, reconnects, the login change, reports that come before the
// library's connect returned, losses, and that nothing stays open after a
// disconnect, a protocol loss or the device's end.
#include <functional>

#include "dorc_fixture.h"
#include "log_capture.h"

using namespace dorctest;

namespace {

// What a library connect is given, from its record.
struct ConnectArgs {
    int port;
    // Either DORC_CONNECT_COMMAND or DORC_CONNECT_STREAM(slot), which tells the two sorts of
    // connection apart.
    int kind;
    int timeoutMs;
    std::string ip;
    std::string user;
};

// Unpacks a recorded connect and checks on the way that the reserved arguments are 0. It uses
// EXPECT because ASSERT works only in functions that return void.
ConnectArgs argsOf(const dorc_control::Call &c)
{
    // ints: reserved1, reserved2, port, kind, reserved3, reserved4, timeout
    EXPECT_EQ(c.ints.size(), 7u);
    EXPECT_EQ(c.ints[0], 0);
    EXPECT_EQ(c.ints[1], 0);
    EXPECT_EQ(c.ints[4], 0);
    EXPECT_EQ(c.ints[5], 0);
    return {int(c.ints[2]), int(c.ints[3]), int(c.ints[6]), c.texts.at(0), c.texts.at(1)};
}

// Counts the closes of one handle, so a test can tell "closed once" from "not closed" and "closed
// twice", which the number of open connections alone would not show.
int disconnectsOf(void *handle)
{
    int n = 0;
    for (const auto &c : dorc_control::calls("DORC_Disconnect"))
        n += c.handle == handle ? 1 : 0;
    return n;
}

// Runs between the library's connect and the driver's storing of its handle.
std::function<void()> g_whileConnecting;

// Stands in for DORC_Connect once a test installs it with setConnectCall, so its parameters must
// match the library's. It widens the gap in which the connection already exists but the driver has
// not yet been given the handle.
int connectThenWait(int r1, int r2, const char *ip, int port, int kind, const char *user, const char *password, int r3,
                    int r4, void *userData, int timeoutMs, void **handle)
{
    const int answer = DORC_Connect(r1, r2, ip, port, kind, user, password, r3, r4, userData, timeoutMs, handle);
    // The library's report of the new connection has run before this returns.
    dorc_control::waitIdle();
    // The hook runs on the connecting thread, inside the driver's own connect or openStream call.
    // A hook that calls back into the device therefore also shows that no lock is in its way
    // there.
    if (g_whileConnecting)
        g_whileConnecting();
    return answer;
}

class DorcConnect : public DorcTest {
protected:
    // The hook is global and its lambdas refer to a test's local devices, so it must be gone
    // before the next test connects.
    void TearDown() override
    {
        g_whileConnecting = nullptr;
        DorcTest::TearDown();
    }
    LogCapture log;
};

// Pairs a number the library reports with the status the driver has to show for it; the two scales
// differ.
struct StateRow {
    int libraryState;
    KChannelStatus status;
};

// Every state the library reports, and values it never should.
const StateRow kStates[] = {
    {1, KCS_CONNECTED},     {2, KCS_NO_SERVICE},         {3, KCS_CONN_LIMIT},        {4, KCS_AUTH_FAILED},
    {5, KCS_CONNECT_TIMEOUT}, {6, KCS_CLOSED_LOCAL},     {7, KCS_CLOSED_REMOTE},     {8, KCS_ABNORMAL_DISCONNECT},
    {9, KCS_OUT_OF_MEMORY}, {10, KCS_UPGRADING},         {0, KCS_FAILED},            {11, KCS_FAILED},
    {-1, KCS_FAILED},       {99, KCS_FAILED},
};

} // namespace

TEST_F(DorcConnect, ConnectOpensTheCommandConnection)
{
    Device d = device();
    // The first argument is a timeout in seconds, unlike that of openStream, which is in
    // milliseconds.
    EXPECT_EQ(d->connect(3, 20), KRET_OK);
    const auto calls = dorc_control::calls("DORC_Connect");
    ASSERT_EQ(calls.size(), 1u);
    const ConnectArgs a = argsOf(calls[0]);
    EXPECT_EQ(a.ip, "127.0.0.1");
    EXPECT_EQ(a.port, 34567);
    EXPECT_EQ(a.kind, DORC_CONNECT_COMMAND);
    EXPECT_EQ(a.user, "admin");
    EXPECT_EQ(a.timeoutMs, 3000) << "seconds become milliseconds";
    EXPECT_EQ(dorc_control::userDataOf(calls[0].handle), key(d)) << "reports must find the device in the registry";
    EXPECT_EQ(d->getConnectHandle(), calls[0].handle);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTING) << "until the library reports";
    EXPECT_FALSE(d->isConnectable());
    EXPECT_TRUE(log.contains("Info: (dodvipl) connect [SN-DORC:127.0.0.1]"));
}

TEST_F(DorcConnect, EveryStateReportOfTheCommandConnectionMapsToItsStatus)
{
    Device d = device();
    ASSERT_EQ(d->connect(3, 0), KRET_OK);
    void *h = lastHandle();
    // The reports follow one another on the same handle, so no status is final: even after a
    // refused login or an unknown value, the next report is taken over.
    for (const StateRow &row : kStates) {
        SCOPED_TRACE(row.libraryState);
        report(d, h, row.libraryState);
        EXPECT_EQ(d->getConnectStatus(), row.status);
        EXPECT_EQ(d->isConnectable(), DORCDeviceImpl::isReopenable(row.status));
        // The log shows the driver's number, not the library's: library state 8 is logged as 9.
        EXPECT_TRUE(log.contains(QString("Info: (dodvipl) notify 127.0.0.1 connect state(%1) change").arg(int(row.status))));
    }
    EXPECT_EQ(d->getConnectHandle(), h) << "a report never drops the connection";
}

TEST_F(DorcConnect, EveryStateReportOfAStreamConnectionMapsToItsStatus)
{
    Device d = connected();
    ASSERT_EQ(d->openStream(0, 1, 5000), KRET_OK);
    void *h = lastHandle();
    EXPECT_EQ(d->getStreamStatus(0, 1), KCS_CONNECTING);
    for (const StateRow &row : kStates) {
        SCOPED_TRACE(row.libraryState);
        report(d, h, row.libraryState);
        EXPECT_EQ(d->getStreamStatus(0, 1), row.status);
        EXPECT_EQ(d->isStreamOpenable(0, 1), DORCDeviceImpl::isReopenable(row.status));
        EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED) << "the command connection is not touched";
    }
    // Reports are matched by handle, so the neighbouring slot must stay as it was.
    EXPECT_EQ(d->getStreamStatus(0, 0), KCS_UNCONNECTED);
}

TEST_F(DorcConnect, ReportsOfUnknownConnectionsAreDropped)
{
    Device d = connected();
    // A made-up handle that belongs to neither the command connection nor a slot; the report must
    // not fall back to one of them.
    report(d, reinterpret_cast<void *>(0x7770), DOR_CONN_ABNORMAL_CLOSE);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    EXPECT_EQ(d->getStreamStatus(0, 0), KCS_UNCONNECTED);
}

// One way for connect to be turned down: prepare brings a new device into the state, and the other
// fields say what the next connect must answer, leave behind and log.
struct RefusalRow {
    const char *name;
    std::function<void(DorcConnect &, Device &)> prepare;
    KRetError result;
    // Where the answer is KRET_NOTHING_TO_DO this is the status from before the call, since such a
    // refusal leaves it alone.
    KChannelStatus statusAfter;
    // Only a refusal by the library itself gets as far as DORC_Connect; the driver's own checks
    // come before it.
    bool libraryCalled;
    const char *logLine;
};

TEST_F(DorcConnect, ConnectRefusals)
{
    const RefusalRow rows[] = {
        {"library refuses", [](DorcConnect &, Device &) { dorc_control::pushResult("DORC_Connect", 106); },
         KRET_FAILED, KCS_FAILED, true, "Error: (dodvipl) connect 127.0.0.1 err 106"},
        {"protocol not offered",
         [](DorcConnect &, Device &d) {
             KDevSrchUserData r = d->getUserData();
             // 0x27 is the 39 of the log line. It differs from 0x37, which is accepted in
             // AProtocolLossClosesEveryConnection, only in the bit 0x10.
             r.NetProtocolSet = 0x27;
             d->setUserData(r);
         },
         KRET_FAILED, KCS_PROTOCOL_NOT_OFFERED, false, "Error: (dodvipl) invalid net proto 39"},
        {"connecting", [](DorcConnect &, Device &d) { ASSERT_EQ(d->connect(3, 0), KRET_OK); }, KRET_NOTHING_TO_DO,
         KCS_CONNECTING, false, "Warning: (dodvipl) state (16) does not require connect"},
        {"connected",
         [](DorcConnect &, Device &d) {
             ASSERT_EQ(d->connect(3, 0), KRET_OK);
             report(d, lastHandle(), DOR_CONN_CONNECTED);
         },
         KRET_NOTHING_TO_DO, KCS_CONNECTED, false, "Warning: (dodvipl) state (1) does not require connect"},
        {"lost, the library reconnects",
         [](DorcConnect &, Device &d) {
             ASSERT_EQ(d->connect(3, 0), KRET_OK);
             report(d, lastHandle(), DOR_CONN_ABNORMAL_CLOSE);
         },
         KRET_NOTHING_TO_DO, KCS_ABNORMAL_DISCONNECT, false, "Warning: (dodvipl) state (9) does not require connect"},
        {"sdk not initialised", [](DorcConnect &t, Device &) { t.sdk->release(); }, KRET_NOT_INIT, KCS_UNCONNECTED,
         false, "Warning: (dodvipl) sdk not inited"},
    };
    for (const RefusalRow &row : rows) {
        SCOPED_TRACE(row.name);
        Device d = device();
        row.prepare(*this, d);
        // Some rows connect during prepare; those calls must not count for the connect under test.
        // A result queued by prepare has to survive this, or the first row would succeed.
        dorc_control::clearCalls();
        log.clear();
        EXPECT_EQ(d->connect(3, 0), row.result);
        EXPECT_EQ(d->getConnectStatus(), row.statusAfter);
        EXPECT_EQ(dorc_control::calls("DORC_Connect").size(), row.libraryCalled ? 1u : 0u);
        EXPECT_TRUE(log.contains(row.logLine)) << log.lines().join("\n").toStdString();
        // The last row releases the SDK. Initialising it again here keeps the rows independent of
        // their order.
        if (!sdk->isInited()) {
            ASSERT_EQ(initSdk(false), KRET_OK);
        }
    }
}

TEST_F(DorcConnect, AStateThatAllowsAConnectClosesTheOldConnectionFirst)
{
    Device d = connected();
    void *first = lastHandle();
    // The library reports that it closed the connection: 7 may connect again.
    report(d, first, DOR_CONN_ACTIVE_CLOSE);
    EXPECT_EQ(d->getConnectStatus(), KCS_CLOSED_LOCAL);
    EXPECT_EQ(d->connect(3, 0), KRET_OK);
    void *second = lastHandle();
    // Handles must differ, or the counts and the late report below could not tell the old
    // connection from the new.
    EXPECT_NE(second, first);
    EXPECT_EQ(disconnectsOf(first), 1) << "no connection is left behind";
    EXPECT_EQ(dorc_control::openConnections(), 1);
    report(d, second, DOR_CONN_CONNECTED);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    // Had the driver kept the old handle, this report would overwrite the status of the new
    // connection.
    report(d, first, DOR_CONN_ABNORMAL_CLOSE);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED) << "the old connection's reports find nothing";
}

TEST_F(DorcConnect, TheLibraryReconnectsALostConnectionOnItsHandle)
{
    // Time synchronisation is chosen at init, so the SDK is released and initialised again with it
    // before the device connects.
    sdk->release();
    ASSERT_EQ(initSdk(true), KRET_OK);
    Device d = connected();
    void *h = lastHandle();
    // The synchronisation runs apart from the report, so the test has to wait for the call instead
    // of expecting it at once.
    EXPECT_TRUE(waitFor([] { return dorc_control::calls("DORC_SetDeviceTime").size() == 1u; }))
        << "time synchronisation after the first report of 1";
    report(d, h, DOR_CONN_PASSIVE_CLOSE);
    EXPECT_EQ(d->getConnectStatus(), KCS_CLOSED_REMOTE);
    report(d, h, DOR_CONN_CONNECTED);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    EXPECT_TRUE(waitFor([] { return dorc_control::calls("DORC_SetDeviceTime").size() == 2u; }))
        << "and again after each report of 1";
    EXPECT_EQ(dorc_control::calls("DORC_SetDeviceTime")[1].handle, h);
    // Still the single connect from the start: the driver opened nothing itself, it only followed
    // the reports on the known handle.
    EXPECT_EQ(dorc_control::calls("DORC_Connect").size(), 1u);
}

TEST_F(DorcConnect, NoTimeSynchronisationUnlessAskedForAtInit)
{
    Device d = connected();
    // A second report of a connected state, so a synchronisation started on either report would
    // show.
    report(d, lastHandle(), DOR_CONN_CONNECTED);
    // The switch-off of a stream is a job of the same kind: once it ran, a
    // time synchronisation started before it would have run too.
    openedStream(d, 0, 0);
    d.reset();
    dropDevices();
    EXPECT_TRUE(dorc_control::calls("DORC_SetDeviceTime").empty());
}

TEST_F(DorcConnect, AReportBeforeTheLibrarysConnectReturnedIsKept)
{
    // With this in place the report has been delivered before connect gets its handle back. The
    // driver must hold on to it and apply it afterwards; writing KCS_CONNECTING on return would
    // lose it, and no second report would come.
    DORCDeviceImpl::setConnectCall(&connectThenWait);
    dorc_control::setConnectOutcome(DOR_CONN_CONNECTED);
    Device d = device();
    ASSERT_EQ(d->connect(3, 0), KRET_OK);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED) << "the report came before the handle was known";

    ASSERT_EQ(d->openStream(0, 1, 5000), KRET_OK);
    void *stream = lastHandle();
    EXPECT_EQ(d->getStreamStatus(0, 1), KCS_CONNECTED);
    // The switch-off normally follows a report on a known stream handle, so it has to be made up
    // for when the early report is applied.
    EXPECT_TRUE(waitFor([&] { return switchesOf(stream) == std::vector<std::vector<long long>>{kOff}; }))
        << "the newly connected stream was switched off";

    // A failure reported that early is kept as well.
    dorc_control::setConnectOutcome(DOR_CONN_AUTH_FAILED);
    Device other = device();
    ASSERT_EQ(other->connect(3, 0), KRET_OK);
    EXPECT_EQ(other->getConnectStatus(), KCS_AUTH_FAILED);
}

TEST_F(DorcConnect, ADisconnectWhileTheLibraryConnectsClosesTheNewConnection)
{
    Device d = device();
    DORCDeviceImpl::setConnectCall(&connectThenWait);
    // Here disconnect finds no handle to close, as the driver has not stored one yet. The connect
    // under way must notice it on return, close the new connection itself and keep
    // KCS_CLOSED_BY_USER.
    g_whileConnecting = [&] { d->disconnect(); };
    EXPECT_EQ(d->connect(3, 0), KRET_FAILED);
    EXPECT_EQ(d->getConnectStatus(), KCS_CLOSED_BY_USER);
    EXPECT_EQ(d->getConnectHandle(), nullptr);
    EXPECT_EQ(disconnectsOf(lastHandle()), 1);
    EXPECT_EQ(dorc_control::openConnections(), 0);

    // Cleared first, because connected() below also goes through the replaced connect call and
    // would run the old hook.
    g_whileConnecting = nullptr;
    Device s = connected();
    // The same race for a stream: closeStream comes while the slot's handle is still unknown.
    g_whileConnecting = [&] { s->closeStream(0, 0); };
    EXPECT_EQ(s->openStream(0, 0, 5000), KRET_FAILED);
    EXPECT_EQ(s->getStreamStatus(0, 0), KCS_CLOSED_BY_USER);
    EXPECT_EQ(dorc_control::openConnections(), 1) << "only the command connection";
}

TEST_F(DorcConnect, DisconnectClosesTheCommandAndEveryStreamConnection)
{
    // Two channels with two streams each, four slots in all: channel 1, stream 1 is slot 1 * 2 + 1
    // = 3, the one asked for by getStreamEnabled(3) below.
    Device d = connected(DeviceSetup{2, 4, 2});
    void *command = lastHandle();
    void *s0 = openedStream(d, 0, 0);
    void *s3 = openedStream(d, 1, 1);
    // Switched on beforehand, so that finding it off after the disconnect means something.
    ASSERT_EQ(d->enableMediaTransmit(1, 1, true), KRET_OK);
    ASSERT_EQ(dorc_control::openConnections(), 3);

    d->disconnect();
    EXPECT_EQ(dorc_control::openConnections(), 0);
    for (void *h : {command, s0, s3})
        EXPECT_EQ(disconnectsOf(h), 1);
    EXPECT_EQ(d->getConnectStatus(), KCS_CLOSED_BY_USER);
    EXPECT_EQ(d->getStreamStatus(0, 0), KCS_CLOSED_BY_USER);
    EXPECT_EQ(d->getStreamStatus(1, 1), KCS_CLOSED_BY_USER);
    EXPECT_EQ(d->getStreamStatus(1, 0), KCS_UNCONNECTED) << "a slot that never connected keeps its state";
    EXPECT_FALSE(d->getStreamEnabled(3));
    EXPECT_TRUE(log.contains("Info: (dodvipl) disconnect [SN-DORC:127.0.0.1]"));

    // The library's late reports of the closed connections change nothing.
    report(d, command, DOR_CONN_ACTIVE_CLOSE);
    report(d, s3, DOR_CONN_ACTIVE_CLOSE);
    EXPECT_EQ(d->getConnectStatus(), KCS_CLOSED_BY_USER);
    EXPECT_EQ(d->getStreamStatus(1, 1), KCS_CLOSED_BY_USER);

    // A second disconnect has nothing left to close; connect is allowed again.
    dorc_control::clearCalls();
    d->disconnect();
    EXPECT_TRUE(dorc_control::calls("DORC_Disconnect").empty());
    EXPECT_EQ(d->connect(3, 0), KRET_OK);
    // A stream closed by the user may be opened again; the status alone does not block it.
    EXPECT_TRUE(d->isStreamOpenable(0, 0));
}

TEST_F(DorcConnect, DisconnectBeforeInitOrWithoutConnectionsDoesNothing)
{
    Device d = device();
    d->disconnect();
    // Without a connection there is nothing the user could have closed, so the status does not
    // become KCS_CLOSED_BY_USER.
    EXPECT_EQ(d->getConnectStatus(), KCS_UNCONNECTED);
    EXPECT_TRUE(dorc_control::calls("DORC_Disconnect").empty());
    ASSERT_EQ(d->connect(3, 0), KRET_OK);
    sdk->release();
    log.clear();
    d->disconnect();
    // The missing SDK stops the call before it touches any state, so the status still shows the
    // connect made earlier.
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTING);
    EXPECT_TRUE(log.contains("Warning: (dodvipl) sdk not inited"));
}

TEST_F(DorcConnect, ALossWithOpenStreams)
{
    Device d = connected();
    void *command = lastHandle();
    void *s0 = openedStream(d, 0, 0);
    void *s1 = openedStream(d, 0, 1);
    ASSERT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
    ASSERT_TRUE(d->getStreamEnabled(0));

    // The camera goes away: every connection reports it.
    for (void *h : {command, s0, s1})
        report(d, h, DOR_CONN_ABNORMAL_CLOSE);
    EXPECT_EQ(d->getConnectStatus(), KCS_ABNORMAL_DISCONNECT);
    EXPECT_EQ(d->getStreamStatus(0, 0), KCS_ABNORMAL_DISCONNECT);
    EXPECT_EQ(d->getStreamStatus(0, 1), KCS_ABNORMAL_DISCONNECT);
    // The stream was let in before the loss, so the report itself must have shut it.
    EXPECT_FALSE(d->getStreamEnabled(0)) << "no frame is let in while the stream is down";
    EXPECT_EQ(d->enableMediaTransmit(0, 0, true), KRET_NOT_CONNECTED);
    EXPECT_EQ(d->factoryTestMic(), KRET_NOT_CONNECTED);
    EXPECT_EQ(d->connect(3, 0), KRET_NOTHING_TO_DO) << "the library reconnects on its own";
    EXPECT_EQ(dorc_control::openConnections(), 3) << "the handles stay for the library's reconnect";

    // It comes back on the same handles; new streams start switched off.
    const size_t before = dorc_control::calls("DORC_EnableMediaTransmit").size();
    for (void *h : {command, s0, s1})
        report(d, h, DOR_CONN_CONNECTED);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    // Two more calls, one for each stream connection; the command connection has none. Waiting for
    // both also keeps a late switch-off from landing after the enable below.
    EXPECT_TRUE(waitFor([&] { return dorc_control::calls("DORC_EnableMediaTransmit").size() == before + 2; }));
    // Stream 0 was on before the loss and is not switched on again by itself; the caller has to
    // enable it anew.
    EXPECT_FALSE(d->getStreamEnabled(0));
    EXPECT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
}

TEST_F(DorcConnect, AProtocolLossClosesEveryConnection)
{
    Device d = connected();
    void *command = lastHandle();
    void *s1 = openedStream(d, 0, 1);
    KDevSrchUserData r = d->getUserData();
    // Lacks the bit 0x10, with which the driver's protocol would be offered.
    r.NetProtocolSet = 0x20;
    d->setUserData(r);

    // The command connection is still up, which would otherwise answer KRET_NOTHING_TO_DO. The
    // protocol check therefore comes before the status check, and it closes what is open.
    EXPECT_EQ(d->connect(3, 0), KRET_FAILED);
    EXPECT_EQ(d->getConnectStatus(), KCS_PROTOCOL_NOT_OFFERED);
    EXPECT_EQ(d->getStreamStatus(0, 1), KCS_PROTOCOL_NOT_OFFERED);
    EXPECT_EQ(disconnectsOf(command), 1);
    EXPECT_EQ(disconnectsOf(s1), 1);
    EXPECT_EQ(dorc_control::openConnections(), 0);
    EXPECT_EQ(d->connect(3, 0), KRET_FAILED) << "15 may connect again, and fails the same way";

    r.NetProtocolSet = 0x37;
    d->setUserData(r);
    EXPECT_EQ(d->connect(3, 0), KRET_OK);
    // Only the command connection returns; the stream has to be opened again by its user.
    EXPECT_EQ(dorc_control::openConnections(), 1);
}

TEST_F(DorcConnect, TheDevicesEndClosesEveryConnection)
{
    {
        Device d = connected();
        openedStream(d, 0, 0);
        openedStream(d, 0, 1);
        ASSERT_EQ(dorc_control::openConnections(), 3);
    }
    // Leaving the block gives up only the test's own reference, so the connections are counted
    // after this call, when the device itself is gone.
    dropDevices();
    EXPECT_EQ(dorc_control::openConnections(), 0);
    // Three connections and three closes: none is left out and none closed twice.
    EXPECT_EQ(dorc_control::calls("DORC_Disconnect").size(), 3u);
}

TEST_F(DorcConnect, OpenStreamOpensTheSlotsOwnConnection)
{
    // Two channels of two streams: slot 2 is channel 1, stream 0.
    Device d = connected(DeviceSetup{2, 4, 2});
    ASSERT_EQ(d->openStream(1, 0, 5000), KRET_OK);
    const auto calls = dorc_control::calls("DORC_Connect");
    // The first recorded connect is the command connection made by connected(), so the stream's is
    // the last.
    const ConnectArgs a = argsOf(calls.back());
    EXPECT_EQ(a.kind, DORC_CONNECT_STREAM(2));
    EXPECT_NE(a.kind, DORC_CONNECT_COMMAND) << "a slot index never reads as the command connection";
    EXPECT_EQ(a.timeoutMs, 5000) << "passed unchanged";
    EXPECT_EQ(a.ip, "127.0.0.1");
    EXPECT_EQ(a.port, 34567);
    EXPECT_EQ(dorc_control::userDataOf(calls.back().handle), key(d));
    // Takes the slot index, while getStreamStatus takes channel and stream; both must lead to slot
    // 1 * 2 + 0 = 2.
    EXPECT_EQ(d->getStreamHandle(2), calls.back().handle);
    EXPECT_EQ(d->getStreamStatus(1, 0), KCS_CONNECTING);
    EXPECT_FALSE(d->isStreamOpenable(1, 0));
    // The number after the address is the stream within its channel, not the slot: 0 here, though
    // the slot is 2.
    EXPECT_TRUE(log.contains("Info: (dodvipl) open stream [127.0.0.1:0]"));

    // The stream is still connecting, so a second open must not start another connection over the
    // stored handle.
    EXPECT_EQ(d->openStream(1, 0, 5000), KRET_NOTHING_TO_DO);
    EXPECT_TRUE(log.contains("Warning: (dodvipl) current stream state (16) does not require reopen"));
    dorc_control::pushResult("DORC_Connect", 106);
    EXPECT_EQ(d->openStream(1, 1, 5000), KRET_FAILED);
    EXPECT_EQ(d->getStreamStatus(1, 1), KCS_FAILED);
    EXPECT_TRUE(log.contains("Error: (dodvipl) open stream err 106"));
    // A failed open leaves the slot free for another try.
    EXPECT_TRUE(d->isStreamOpenable(1, 1));
}

struct IndexRow {
    const char *name;
    DeviceSetup setup;
    int channel;
    int stream;
    // Channel times streams per channel plus stream, for the rows that are accepted.
    int slot; // -1: refused
};

TEST_F(DorcConnect, OneSlotIndexForEveryStreamOperationAndAMismatchIsRefused)
{
    // A range check on the index alone would let wrong pairs through: channel 0, stream 2 would be
    // slot 2, which belongs to channel 1, and channel 1, stream -1 would be slot 1. So the channel
    // and the stream are held to their own limits too. In the last two rows the numbers of the
    // setup do not agree with each other, and channel 1 is refused.
    const IndexRow rows[] = {
        {"first stream", {1, 2, 2}, 0, 0, 0},
        {"second stream", {1, 2, 2}, 0, 1, 1},
        {"second channel", {2, 4, 2}, 1, 0, 2},
        {"last slot", {2, 4, 2}, 1, 1, 3},
        {"stream beyond its channel", {2, 4, 2}, 0, 2, -1},
        {"negative stream", {2, 4, 2}, 1, -1, -1},
        {"negative channel", {2, 4, 2}, -1, 1, -1},
        {"channel beyond the slots", {2, 4, 2}, 2, 0, -1},
        {"camera counts otherwise", {2, 4, 1}, 1, 0, -1},
        {"device built otherwise", {1, 4, 2}, 1, 0, -1},
    };
    for (const IndexRow &row : rows) {
        SCOPED_TRACE(row.name);
        Device d = connected(row.setup);
        // connected() has made a DORC_Connect of its own, which must not count below.
        dorc_control::clearCalls();
        log.clear();
        const KRetError opened = d->openStream(row.channel, row.stream, 5000);
        if (row.slot < 0) {
            EXPECT_EQ(opened, KRET_INVALID_ARG);
            EXPECT_TRUE(dorc_control::calls("DORC_Connect").empty());
            EXPECT_EQ(d->getStreamStatus(row.channel, row.stream), KCS_PROTOCOL_NOT_OFFERED);
            // A refused index still reads as openable, so a true here does not mean that
            // openStream will accept the pair.
            EXPECT_TRUE(d->isStreamOpenable(row.channel, row.stream));
            EXPECT_EQ(d->enableMediaTransmit(row.channel, row.stream, true), KRET_INVALID_ARG);
            EXPECT_EQ(d->requestVideoIFrame(row.channel, row.stream), KRET_INVALID_ARG);
            EXPECT_EQ(d->resetStreamParam(row.channel, row.stream), KRET_INVALID_ARG);
            EXPECT_EQ(d->setMediaDataTimeout(row.channel, row.stream, 100), KRET_INVALID_ARG);
            // Returns nothing, so the empty call list is the only sign that it was refused.
            d->closeStream(row.channel, row.stream);
            EXPECT_TRUE(dorc_control::calls().empty()) << "nothing reaches the library";
            continue;
        }
        EXPECT_EQ(opened, KRET_OK);
        ASSERT_EQ(dorc_control::calls("DORC_Connect").size(), 1u);
        void *h = dorc_control::calls("DORC_Connect")[0].handle;
        EXPECT_EQ(argsOf(dorc_control::calls("DORC_Connect")[0]).kind, DORC_CONNECT_STREAM(row.slot));
        EXPECT_EQ(d->getStreamHandle(row.slot), h);
        // A status the slot cannot have from opening alone, so reading it back proves that the
        // report reached this very slot.
        report(d, h, DOR_CONN_NO_SERVICE);
        EXPECT_EQ(d->getStreamStatus(row.channel, row.stream), KCS_NO_SERVICE) << "status read from the same slot";
        EXPECT_EQ(d->getStreamStatusSafe(row.slot), KCS_NO_SERVICE);
        // The request is accepted although the stream's last report was a failure; the library is
        // given the slot index.
        EXPECT_EQ(d->requestVideoIFrame(row.channel, row.stream), KRET_OK);
        EXPECT_EQ(dorc_control::calls("DORC_RequestVideoIFrame").back().ints, std::vector<long long>{row.slot});
    }
}

TEST_F(DorcConnect, OpenStreamChecksItsIndexBeforeTheSdk)
{
    Device d = device();
    sdk->release();
    // Channel 0, stream 5 gives index 5 for a device of 2 slots. The wrong index is named even
    // though the SDK is released as well, so a caller's mistake is not hidden behind
    // KRET_NOT_INIT.
    EXPECT_EQ(d->openStream(0, 5, 5000), KRET_INVALID_ARG);
    EXPECT_TRUE(log.contains("Error: (dodvipl) index=5, size=2"));
    EXPECT_EQ(d->openStream(0, 1, 5000), KRET_NOT_INIT);
}

TEST_F(DorcConnect, CloseStream)
{
    Device d = connected();
    d->closeStream(0, 1);
    EXPECT_TRUE(dorc_control::calls("DORC_Disconnect").empty()) << "a slot that never connected";
    // Closing an unused slot is not recorded as a close by the user.
    EXPECT_EQ(d->getStreamStatus(0, 1), KCS_UNCONNECTED);

    void *h = openedStream(d, 0, 1);
    d->closeStream(0, 1);
    EXPECT_EQ(disconnectsOf(h), 1);
    EXPECT_EQ(d->getStreamStatus(0, 1), KCS_CLOSED_BY_USER) << "at once, without a report";
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    EXPECT_TRUE(log.contains("Info: (dodvipl) close stream [SN-DORC:127.0.0.1:1]"));
    d->closeStream(0, 1);
    EXPECT_EQ(disconnectsOf(h), 1) << "closed once";
    // The closed slot accepts a new connection at once.
    EXPECT_EQ(d->openStream(0, 1, 5000), KRET_OK);
}

TEST_F(DorcConnect, ResetConnectParamHandsTheLoginToTheConnection)
{
    Device d = device();
    // Without a handle the driver answers by itself; the -1 in the log is its own and not an
    // answer from the library.
    EXPECT_EQ(d->resetConnectParam(), KRET_FAILED);
    EXPECT_TRUE(log.contains("Error: (dodvipl) reset connect param err -1"));
    EXPECT_TRUE(dorc_control::calls("DORC_ResetConnectParam").empty());

    ASSERT_EQ(d->connect(3, 0), KRET_OK);
    void *h = lastHandle();
    // A refused login is when a new user name is needed, so this status must not stand in the way.
    report(d, h, DOR_CONN_AUTH_FAILED);
    d->setUserName("operator");
    EXPECT_EQ(d->resetConnectParam(), KRET_OK) << "the connection status plays no part";
    auto calls = dorc_control::calls("DORC_ResetConnectParam");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, h);
    EXPECT_EQ(calls[0].texts.at(0), "operator");

    dorc_control::pushResult("DORC_ResetConnectParam", 105);
    // The library's code goes to the log only; the caller just learns that it failed.
    EXPECT_EQ(d->resetConnectParam(), KRET_FAILED);
    EXPECT_TRUE(log.contains("Error: (dodvipl) reset connect param err 105"));

    sdk->release();
    EXPECT_EQ(d->resetConnectParam(), KRET_NOT_INIT);
}

TEST_F(DorcConnect, ResetStreamParamHandsTheLoginToTheStreamsConnection)
{
    Device d = connected();
    // The command connection is open at this point, but it must not be used in place of the
    // stream's missing one.
    EXPECT_EQ(d->resetStreamParam(0, 1), KRET_FAILED);
    EXPECT_TRUE(log.contains("Error: (dodvipl) reset stream connect param err -1"));
    // No report follows, so the stream is only connecting; a handle is enough for the login
    // change.
    ASSERT_EQ(d->openStream(0, 1, 5000), KRET_OK);
    void *h = lastHandle();
    EXPECT_EQ(d->resetStreamParam(0, 1), KRET_OK);
    ASSERT_EQ(dorc_control::calls("DORC_ResetConnectParam").size(), 1u);
    EXPECT_EQ(dorc_control::calls("DORC_ResetConnectParam")[0].handle, h);
    dorc_control::pushResult("DORC_ResetConnectParam", 101);
    EXPECT_EQ(d->resetStreamParam(0, 1), KRET_FAILED);
    EXPECT_TRUE(log.contains("Error: (dodvipl) reset stream connect param err 101"));
    sdk->release();
    EXPECT_EQ(d->resetStreamParam(0, 1), KRET_NOT_INIT);
}

TEST_F(DorcConnect, SetMediaDataTimeoutNeedsAConnectedStream)
{
    Device d = connected();
    // The slot has neither a handle nor a connected status, and the warning below logs both as 0.
    EXPECT_EQ(d->setMediaDataTimeout(0, 0, 800), KRET_NOT_CONNECTED);
    EXPECT_TRUE(log.contains("Warning: (dodvipl) handle=0x0, status=0"));
    // Goes through a connected report as well, which this call needs and resetStreamParam does
    // not.
    void *h = openedStream(d, 0, 0);
    dorc_control::clearCalls();
    EXPECT_EQ(d->setMediaDataTimeout(0, 0, 800), KRET_OK);
    const auto calls = dorc_control::calls("DORC_SetMediaDataTimeout");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, h);
    // The value reaches the library unchanged.
    EXPECT_EQ(calls[0].ints, std::vector<long long>{800});
    dorc_control::setResult("DORC_SetMediaDataTimeout", 101);
    EXPECT_EQ(d->setMediaDataTimeout(0, 0, 800), KRET_OK) << "the answer is not read";
    sdk->release();
    EXPECT_EQ(d->setMediaDataTimeout(0, 0, 800), KRET_NOT_INIT);
}
