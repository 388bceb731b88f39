// WS-Discovery against scripted devices inside a network namespace that the
// test creates; nothing is ever sent on the machine's own interfaces.
#include "OnvifManager.h"
#include "OnvifSearch.h"
#include "onvif_wait.h"

#include <QCoreApplication>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char* kInsideEnv = "ZD_ONVIF_INSIDE_NETNS";
// The address the first search probes from, and also the one through which the responder joins the
// multicast group.
const char* kLocal = "10.77.0.1";
// A second local address on the same interface, used to run two searches side by side in one
// manager.
const char* kLocal2 = "10.77.0.5";

// Set by the outer test to the namespace's name; trusted only when this
// process really runs in that namespace.
bool insideNamespace()
{
    // Asked once per process and then kept. If the ip tool cannot be run, its output is empty and
    // never equals the non-empty name, so the answer is false.
    static const bool inside = [] {
        const QString ns = qEnvironmentVariable(kInsideEnv);
        if (ns.isEmpty())
            return false;
        QProcess identify;
        identify.start("ip", {"netns", "identify", QString::number(getpid())});
        identify.waitForFinished(5000);
        return QString::fromLocal8Bit(identify.readAllStandardOutput()).trimmed() == ns;
    }();
    return inside;
}

// The cases are started only there (see test_main.cpp); anywhere else they fail.
#define ASSERT_INSIDE()                                                                         \
    ASSERT_TRUE(insideNamespace()) << "runs inside the namespace made by OnvifDiscovery.InOwnNetworkNamespace"

// Milliseconds on a clock that does not jump when the system time is set. Only differences between
// two values mean anything.
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The pointers are not owned and have to outlive the responder, which string literals do. scopes
// is read only when xaddrs is set.
struct Device {
    const char* ip;
    const char* xaddrs;   // nullptr: the device answers with junk
    const char* scopes;
};

struct ReceivedProbe {
    qint64 at;
    QString from;
    QByteArray data;
};

// Answers every probe on 239.255.255.250:3702 with one ProbeMatch per device,
// sent by unicast from the device's own address to the prober.
class Responder
{
public:
    // `flood`: junk datagrams sent from the first device on the first probe.
    explicit Responder(std::vector<Device> devs, int flood = 0)
        : devices(std::move(devs)), floodLeft(flood)
    {
        rx = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        // Has to come before bind to have an effect. It lets another UDP socket that sets it too
        // share port 3702 in this namespace.
        setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(3702);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        ok = bind(rx, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        ip_mreq mreq{};
        inet_pton(AF_INET, "239.255.255.250", &mreq.imr_multiaddr);
        // Picks the interface for the membership by its address, so the multicast probes are
        // received on the one that carries kLocal.
        inet_pton(AF_INET, kLocal, &mreq.imr_interface);
        ok = ok && setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0;
        // One sending socket per device, at the same index in senders as in devices. Binding it to
        // the device's address makes an answer come from that camera's IP; the port is left to the
        // system.
        for (const Device& d : devices) {
            int tx = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in self{};
            self.sin_family = AF_INET;
            inet_pton(AF_INET, d.ip, &self.sin_addr);
            // After a first failure the later binds are skipped, but each socket is still stored
            // so that the destructor closes it.
            ok = ok && bind(tx, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0;
            senders.push_back(tx);
        }
        // Started last, when the sockets and the senders list are complete, since the loop reads
        // them without a lock. It also starts when ok is false, so the destructor can always join.
        worker = std::thread([this] { loop(); });
    }
    ~Responder()
    {
        // The worker has to be joined before the sockets are closed, because it may still be
        // polling or sending on them.
        stopping = true;
        worker.join();
        close(rx);
        for (int tx : senders)
            close(tx);
    }
    std::vector<ReceivedProbe> probes()
    {
        // Returns a copy, so a test can go through it while the worker adds more.
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }
    bool ok = false;

private:
    // Needs a device whose xaddrs and scopes are both set; the loop sends junk for the others.
    static QByteArray probeMatch(const Device& d)
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
                          "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
                          "<env:Body><d:ProbeMatches><d:ProbeMatch>"
                          "<d:Types>dn:NetworkVideoTransmitter</d:Types><d:Scopes>")
               + d.scopes + "</d:Scopes><d:XAddrs>" + d.xaddrs
               + "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>"
                 "</d:ProbeMatch></d:ProbeMatches></env:Body></env:Envelope>";
    }
    void loop()
    {
        // Larger than the biggest UDP payload, so no probe is cut.
        char buf[65536];
        while (!stopping) {
            pollfd p{rx, POLLIN, 0};
            // The timeout of 20 ms bounds how long the destructor waits for the loop to notice
            // `stopping`.
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            {
                // The lock covers only the list, not the sending. The probe is recorded before it
                // is answered, so a test that has seen an answer also finds its probe.
                std::lock_guard<std::mutex> lock(mutex);
                received.push_back({nowMs(), QString::fromLatin1(text), QByteArray(buf, static_cast<int>(n))});
            }
            // Used up by the first probe, so later probes get only the normal answers. It sends
            // from senders[0], so a flood needs at least one device.
            for (; floodLeft > 0; --floodLeft)
                sendto(senders[0], "junk", 4, 0, reinterpret_cast<sockaddr*>(&from), len);
            for (size_t i = 0; i < devices.size(); ++i) {
                const QByteArray answer = devices[i].xaddrs ? probeMatch(devices[i]) : QByteArray("\x01junk<");
                sendto(senders[i], answer.constData(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }

    std::vector<Device> devices;
    int floodLeft;
    int rx = -1;
    std::vector<int> senders;
    // Set by the test's thread and read by the worker, hence atomic.
    std::atomic<bool> stopping{false};
    std::thread worker;
    std::mutex mutex;
    std::vector<ReceivedProbe> received;
};

// Two cameras and a third device that answers with junk, so each probe brings three answers. The
// second camera offers an IPv6 address before its IPv4 one, and kCameraAddrs expects the IPv4 one
// to be chosen.
const std::vector<Device> kTwoCameras = {
    {"10.77.0.2", "http://10.77.0.2/onvif/device_service", "onvif://www.onvif.org/name/CamA"},
    {"10.77.0.3", "http://[fe80::3]/onvif/device_service http://10.77.0.3:8080/onvif/device_service",
     "onvif://www.onvif.org/hardware/X1"},
    {"10.77.0.4", nullptr, nullptr},
};

// findChildren also searches below the direct children, so a timer owned by a nested object counts
// too.
bool anyTimerActive(const QObject& o)
{
    for (const QTimer* t : o.findChildren<QTimer*>())
        if (t->isActive())
            return true;
    return false;
}

// The text of the Types element, with or without the d: prefix, or an empty string when there is
// none.
QString probeTypes(const QByteArray& probe)
{
    static const QRegularExpression re("<(?:d:)?Types[^>]*>([^<]*)<");
    return re.match(QString::fromUtf8(probe)).captured(1);
}

QString messageId(const QByteArray& probe)
{
    static const QRegularExpression re("MessageID[^>]*>uuid:([^<]*)<");
    return re.match(QString::fromUtf8(probe)).captured(1);
}

// Sorted, because the order in which the answers arrive is not fixed. A list compared with the
// result, such as kCameraAddrs, has to be in sorted order as well.
QStringList addrs(const QList<OnvifDeviceInfo>& devices)
{
    QStringList out;
    for (const OnvifDeviceInfo& d : devices)
        out << d.onvifAddr;
    out.sort();
    return out;
}

const QStringList kCameraAddrs = {"http://10.77.0.2/onvif/device_service",
                                  "http://10.77.0.3:8080/onvif/device_service"};

// Lets late probes and answers arrive so that the counts are final.
void settle(int ms)
{
    // The condition never holds, so the wait lasts its full time.
    waitUntil([] { return false; }, ms);
}

// Zero on success. A tool that cannot be started gives a negative value, so callers compare with
// 0.
int ipCommand(const QStringList& args)
{
    return QProcess::execute("ip", args);
}

} // namespace

// Builds the namespace, runs this same program again inside it with only the InNamespace cases,
// and passes on their output when they fail.
TEST(OnvifDiscovery, InOwnNetworkNamespace)
{
    ASSERT_FALSE(qEnvironmentVariableIsSet(kInsideEnv)) << "already inside the test namespace";
    ASSERT_EQ(geteuid(), 0u) << "creating a network namespace needs root; WS-Discovery is not exercised";

    // The process id keeps two runs at the same time from using the same namespace.
    const QString ns = QStringLiteral("zdonvif%1").arg(getpid());
    // Declared before the setup runs, so that a failed assertion halfway through still removes the
    // namespace, and with it the interfaces inside.
    struct Cleanup {
        QString ns;
        ~Cleanup() { QProcess::execute("ip", {"netns", "del", ns}); }
    } cleanup{ns};

    // Each step needs the ones before it: the namespace, then the links, then the addresses. Both
    // ends of the veth pair are raised because an end has a carrier only while its peer is up. The
    // local addresses and the devices' addresses all sit on zdva, and the multicast route sends
    // the probes out there.
    const QList<QStringList> setup = {
        {"netns", "add", ns},
        {"-n", ns, "link", "set", "lo", "up"},
        {"-n", ns, "link", "add", "zdva", "type", "veth", "peer", "name", "zdvb"},
        {"-n", ns, "link", "set", "zdva", "up"},
        {"-n", ns, "link", "set", "zdvb", "up"},
        {"-n", ns, "addr", "add", "10.77.0.1/24", "dev", "zdva"},
        {"-n", ns, "addr", "add", "10.77.0.2/24", "dev", "zdva"},
        {"-n", ns, "addr", "add", "10.77.0.3/24", "dev", "zdva"},
        {"-n", ns, "addr", "add", "10.77.0.4/24", "dev", "zdva"},
        {"-n", ns, "addr", "add", "10.77.0.5/24", "dev", "zdva"},
        {"-n", ns, "route", "add", "224.0.0.0/4", "dev", "zdva"},
    };
    for (const QStringList& args : setup)
        ASSERT_EQ(ipCommand(args), 0) << args.join(' ').toStdString();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child compares this name with the namespace it really runs in, so the variable alone
    // does not start the cases elsewhere.
    env.insert(kInsideEnv, ns);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("ip", {"netns", "exec", ns, QCoreApplication::applicationFilePath(),
                       "--gtest_filter=InNamespace.*"});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForFinished(45000)) << "the run inside the namespace hung";
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // An exit code of 0 alone would not show that the filter matched nothing. The count has to be
    // changed whenever an InNamespace case is added or removed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 4 tests")) << out.toStdString();
}

// Each cycle sends four probes, and three devices answer each of them, which makes 12 datagrams to
// process but only two cameras to report.
TEST(InNamespace, SearchProbesFourTimesAndReportsEachDeviceOncePerCycle)
{
    ASSERT_INSIDE();
    Responder responder(kTwoCameras);
    ASSERT_TRUE(responder.ok);

    OnvifSearch search;
    QList<OnvifDeviceInfo> devices;
    QList<QByteArray> sent;
    // The pace is the sender's: taken where a probe leaves, a loaded machine's
    // late delivery of one probe cannot make the next look early.
    QList<qint64> sentAt;
    int processed = 0;
    QObject::connect(&search, &OnvifSearch::receiveDevice, [&](const OnvifDeviceInfo& d) { devices << d; });
    // sendData is both a signal with the datagram and a slot without arguments, so the overload
    // has to be named.
    QObject::connect(&search, QOverload<const QByteArray&>::of(&OnvifSearch::sendData), [&](const QByteArray& d) {
        sent << d;
        sentAt << nowMs();
    });
    QObject::connect(&search, &OnvifSearch::receiveData, [&](const QByteArray&) { ++processed; });

    // The second cycle uses the same object: cameras found in the first have to be reported again,
    // so search() must forget what it has already seen.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        devices.clear();
        sent.clear();
        sentAt.clear();
        processed = 0;
        responder.clear();
        ASSERT_TRUE(search.search(kLocal, QString(), false));
        ASSERT_TRUE(waitUntil([&] { return responder.probes().size() >= 4 && processed >= 12; }, 5000));
        settle(400);

        const std::vector<ReceivedProbe> probes = responder.probes();
        ASSERT_EQ(probes.size(), 4u);
        ASSERT_EQ(sent.size(), 4);
        const QStringList types = {"dn:NetworkVideoTransmitter", "tds:Device", "dp0:Device",
                                   "dp0:NetworkVideoDisplay"};
        // A repeated message id would leave fewer than four entries. A probe without an id adds an
        // empty string, which is checked for separately.
        QSet<QString> ids;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(probes[i].from, kLocal);
            EXPECT_EQ(probes[i].data, sent[i]);
            EXPECT_TRUE(probes[i].data.endsWith("</Envelope>\r\n") || probes[i].data.endsWith("</s:Envelope>\r\n"));
            EXPECT_EQ(probeTypes(probes[i].data), types[i]);
            ids.insert(messageId(probes[i].data));
            if (i > 0) {
                // Never faster than the period; the upper bound only catches a stall.
                const qint64 gap = sentAt[i] - sentAt[i - 1];
                EXPECT_GE(gap, 250) << "probe " << i;
                EXPECT_LE(gap, 5000) << "probe " << i;
            }
        }
        EXPECT_EQ(ids.size(), 4);
        EXPECT_FALSE(ids.contains(QString()));

        EXPECT_EQ(processed, 12) << "every answer, junk included, is worked off";
        ASSERT_EQ(addrs(devices), kCameraAddrs);
        for (const OnvifDeviceInfo& d : devices) {
            EXPECT_EQ(d.ip, d.onvifAddr.contains("10.77.0.2") ? "10.77.0.2" : "10.77.0.3");
            EXPECT_TRUE(d.serialNumber.isEmpty());
        }
        EXPECT_EQ(search.deviceAddrs().size(), 2);
        EXPECT_FALSE(anyTimerActive(search)) << "idle between cycles: no probe due, no answer waiting";
    }

    // A new search while probing starts over with the first probe and reports again.
    devices.clear();
    responder.clear();
    ASSERT_TRUE(search.search(kLocal, QString(), false));
    ASSERT_TRUE(waitUntil([&] { return devices.size() >= 2; }, 3000));
    // Called once the first probe's two cameras are in, before the second probe is due. That gives
    // 1 probe plus 4 new ones, 5 in all, with the first type sent twice, and 2 plus 2 reported
    // devices.
    ASSERT_TRUE(search.search(kLocal, QString(), false));
    ASSERT_TRUE(waitUntil([&] { return responder.probes().size() >= 5; }, 5000));
    settle(400);
    const std::vector<ReceivedProbe> probes = responder.probes();
    ASSERT_EQ(probes.size(), 5u);
    EXPECT_EQ(probeTypes(probes[0].data), "dn:NetworkVideoTransmitter");
    EXPECT_EQ(probeTypes(probes[1].data), "dn:NetworkVideoTransmitter");
    EXPECT_EQ(devices.size(), 4);
}

TEST(InNamespace, AnswerFloodIsBounded)
{
    ASSERT_INSIDE();
    // A hundred more than the search will queue, so the limit is exceeded whatever its value.
    const int flood = OnvifSearch::kMaxQueuedAnswers + 100;
    Responder responder({kTwoCameras[0]}, flood);
    ASSERT_TRUE(responder.ok);
    OnvifSearch search;
    int junk = 0;
    QList<OnvifDeviceInfo> devices;
    // Counts only the flood: the comparison adds 1 for a junk datagram and 0 for a real answer.
    QObject::connect(&search, &OnvifSearch::receiveData, [&](const QByteArray& d) { junk += d == "junk"; });
    QObject::connect(&search, &OnvifSearch::receiveDevice, [&](const OnvifDeviceInfo& d) { devices << d; });
    ASSERT_TRUE(search.search(kLocal, QString(), false));
    QUdpSocket* socket = search.findChild<QUdpSocket*>();
    ASSERT_NE(socket, nullptr);
    // Asks for 1 MiB so that the kernel can hold the whole burst; what is missing afterwards was
    // then dropped by the search and not by the socket.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    // Let the whole flood wait in the socket, then read it in one go.
    QThread::msleep(250);
    // Later probes are answered normally: the device is still found.
    ASSERT_TRUE(waitUntil([&] { return responder.probes().size() >= 4 && !devices.isEmpty(); }, 4000));
    settle(200);
    EXPECT_EQ(junk, OnvifSearch::kMaxQueuedAnswers) << "the rest of the burst was dropped";
    EXPECT_EQ(devices.size(), 1);
    EXPECT_FALSE(anyTimerActive(search));
}

TEST(InNamespace, BadLocalAddressesFail)
{
    ASSERT_INSIDE();
    // Without devices it answers nothing and only records whether a probe was sent.
    Responder responder({});
    ASSERT_TRUE(responder.ok);
    OnvifSearch search;
    QStringList errors;
    QObject::connect(&search, &OnvifSearch::receiveError, [&](const QString& e) { errors << e; });

    // Text that is not an IPv4 address is refused without an error signal. A well-formed address
    // that the host lacks gets as far as the bind, and each such attempt reports one error, which
    // makes the 2 expected below.
    EXPECT_FALSE(search.search("10.77.0.300", QString(), false));
    EXPECT_FALSE(search.search("", QString(), false));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(search.search("10.77.9.9", QString(), false)) << "an address this host does not own";
    EXPECT_FALSE(search.search("10.77.9.9", QString(), false)) << "the bind is tried again";
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("绑定组播 -> 失败: ")));
    settle(400);
    EXPECT_TRUE(responder.probes().empty());

    // The same object still works with a good address after the failures.
    EXPECT_TRUE(search.search(kLocal, QString(), false));
    EXPECT_TRUE(waitUntil([&] { return !responder.probes().empty(); }, 2000));
}

TEST(InNamespace, ManagerReportsEachDeviceOncePerCycleOverTwoLocalAddresses)
{
    ASSERT_INSIDE();
    Responder responder(kTwoCameras);
    ASSERT_TRUE(responder.ok);

    OnvifManager manager;
    QList<OnvifDeviceInfo> devices;
    QMutex mutex;
    QSet<QThread*> emitters;
    QObject receiver;
    // With a receiver that lives on this thread the signal is queued to it, so `devices` is
    // touched here only and needs no lock.
    QObject::connect(&manager, &OnvifManager::sig_deviceSearched, &receiver,
                     [&](const OnvifDeviceInfo& d) { devices << d; });
    // Without a receiver the function runs directly on the emitting thread. That is how the
    // emitter is found out, and why the set needs the mutex.
    QObject::connect(&manager, &OnvifManager::sig_deviceSearched, [&](const OnvifDeviceInfo&) {
        QMutexLocker lock(&mutex);
        emitters.insert(QThread::currentThread());
    });
    ASSERT_TRUE(manager.start());
    // kLocal is added twice on purpose: a second search for it would raise the count from 8 probes
    // to 12.
    for (const char* ip : {kLocal, kLocal2, kLocal})
        ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "doAddLocalIP", Qt::QueuedConnection, Q_ARG(QString, ip)));

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        devices.clear();
        responder.clear();
        bool started = false;
        ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "doSearch", Qt::BlockingQueuedConnection,
                                              Q_RETURN_ARG(bool, started)));
        EXPECT_TRUE(started);
        ASSERT_TRUE(waitUntil([&] { return responder.probes().size() >= 8 && devices.size() >= 2; }, 5000));
        settle(400);
        EXPECT_EQ(responder.probes().size(), 8u) << "four probes from each local address";
        ASSERT_EQ(addrs(devices), kCameraAddrs) << "once per cycle although both searches hear them";
        for (const OnvifDeviceInfo& d : devices) {
            // OnvifSearch leaves the serial number empty, while the manager reports the device
            // address in its place.
            EXPECT_EQ(d.serialNumber, d.onvifAddr);
            EXPECT_TRUE(d.manufacturer.isEmpty() && d.model.isEmpty() && d.firmwareVersion.isEmpty()
                        && d.hardwareId.isEmpty());
        }
    }
    {
        QMutexLocker lock(&mutex);
        EXPECT_EQ(emitters, QSet<QThread*>({manager.thread()}));
        EXPECT_NE(manager.thread(), QThread::currentThread());
    }

    // Queued from the same thread as the search below, so both removals have run before it starts.
    for (const char* ip : {kLocal, kLocal2})
        QMetaObject::invokeMethod(&manager, "doRemoveLocalIP", Qt::QueuedConnection, Q_ARG(QString, ip));
    devices.clear();
    responder.clear();
    bool started = false;
    QMetaObject::invokeMethod(&manager, "doSearch", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, started));
    // A search over no addresses succeeds; it just sends no probes and reports no devices.
    EXPECT_TRUE(started);
    settle(400);
    EXPECT_TRUE(responder.probes().empty());
    EXPECT_TRUE(devices.isEmpty());
    // Ends the manager's thread while the list, the set and the mutex used by the connected
    // functions still exist; they are destroyed before the manager.
    manager.stop();
}
