/*
 * Finds cameras by sending discovery probes over UDP and collecting the distinct service addresses
 * that come back. search() resets the cycle, binds the socket and sends the first probe; a
 * single-shot timer sends the remaining multicast ones. Answers are drained from the socket into a
 * bounded queue, and a second timer parses them one per tick. Answers that pass the duplicate
 * check, the filter and the device limit land in the result list and are announced by signal.
 */
#include "OnvifSearch.h"
#include "OnvifAddress.h"
#include "OnvifQuery.h"
#include "OnvifSoap.h"

#include "Logger.h"

#include <QFile>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

LOGGING_CATEGORY("kevrin")

namespace {
// The IPv4 multicast group of WS-Discovery, used together with UDP port 3702.
const QString kMulticastGroup = QStringLiteral("239.255.255.250");
const QString kFirstProbe = QStringLiteral(":/onvifsend/SearchDevice1.xml");
const QString kLastProbe = QStringLiteral(":/onvifsend/SearchDevice4.xml");
const QString kUnicastProbe = QStringLiteral(":/onvifsend/SearchDevice2.xml");

// Steps through the templates 1, 2, 3, 4. The unicast template is also the second multicast one,
// which is why it is the key for the step to 3. The last template maps to itself.
QString nextProbe(const QString& path)
{
    if (path == kFirstProbe)
        return QStringLiteral(":/onvifsend/SearchDevice2.xml");
    if (path == kUnicastProbe)
        return QStringLiteral(":/onvifsend/SearchDevice3.xml");
    return kLastProbe;
}
} // namespace

OnvifSearch::OnvifSearch(QObject* parent)
    : QObject(parent)
{
    sendTimer = new QTimer(this);
    connect(sendTimer, SIGNAL(timeout()), this, SLOT(sendData()));
    sendTimer->setInterval(interval);
    // Started again after each probe has left, and precise: a repeating or
    // coarse timer catches up after a late probe or fires up to 5 % early,
    // so probes would go out faster than the period.
    sendTimer->setSingleShot(true);
    sendTimer->setTimerType(Qt::PreciseTimer);

    socket = new QUdpSocket(this);
    connect(socket, SIGNAL(readyRead()), this, SLOT(readData()));

    // Runs only while answers wait in the queue.
    checkTimer = new QTimer(this);
    // One answer per millisecond tick lets the event loop serve other work between two parses,
    // even with a full queue.
    checkTimer->setInterval(1);
    connect(checkTimer, SIGNAL(timeout()), this, SLOT(checkData()));
}

OnvifSearch::~OnvifSearch() = default;

bool OnvifSearch::search(const QString& localIp, const QString& addr, bool unicast)
{
    // Everything left from the previous cycle goes first, so even a call that then returns false
    // ends that cycle and empties the device list.
    sendTimer->stop();
    checkTimer->stop();
    senders.clear();
    datagrams.clear();
    found.clear();
    overflowLogged = false;

    if (!isIPv4Address(localIp))
        return false;

    // The socket is kept while the address stays the same. A failed bind leaves bound false, so
    // the next call tries again even with an unchanged address.
    if (localIp != bindIp || !bound) {
        bindIp = localIp;
        socket->abort();
        // Port 0 lets the system pick a free port.
        bound = socket->bind(QHostAddress(localIp), 0, QAbstractSocket::ShareAddress);
        if (!bound) {
            LOG_WARNING("(onvsrch) bind to %s failed: %s", qPrintable(localIp),
                        qPrintable(socket->errorString()));
            emit receiveError(QStringLiteral("绑定组播 -> 失败: %1").arg(socket->errorString()));
            return false;
        }
        // Devices served from this host hear the probes too.
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    }

    if (!unicast) {
        templatePath = kFirstProbe;
        // The first probe leaves at once and the timer brings the others, at about 300, 600 and
        // 900 ms. The template is advanced before the timer starts, because sendData() sends
        // whatever templatePath holds.
        writeData(kMulticastGroup);
        templatePath = nextProbe(templatePath);
        sendTimer->start();
        return true;
    }

    if (addr.startsWith(QLatin1String("http"))) {
        const QStringList parts = addr.split(QLatin1Char('/'));
        OnvifDeviceInfo info;
        info.onvifAddr = addr;
        info.ip = parts.size() > 2 ? parts.at(2) : QString();
        found.append(info);
        emit receiveDevice(info);
        emit receiveInfo(QStringLiteral("发现设备 -> %1").arg(addressWithoutCredentials(info.onvifAddr)));
        return true;
    }
    // The send timer stays stopped on this path, so just one probe goes out.
    templatePath = kUnicastProbe;
    writeData(addr);
    return true;
}

QList<OnvifDeviceInfo> OnvifSearch::devices() const
{
    return found;
}

QStringList OnvifSearch::deviceAddrs() const
{
    QStringList addrs;
    for (const OnvifDeviceInfo& info : found)
        addrs.append(info.onvifAddr);
    return addrs;
}

// Restarts the timer until the last template has been sent, which ends the probing. Answers are
// still accepted after that.
void OnvifSearch::sendData()
{
    writeData(kMulticastGroup);
    if (templatePath != kLastProbe) {
        templatePath = nextProbe(templatePath);
        sendTimer->start();
    }
}

void OnvifSearch::writeData(const QString& ip)
{
    // An unreadable template comes back empty; nothing is sent then and no signal is emitted.
    const QByteArray probe = readTemplateFile(templatePath);
    if (probe.isEmpty())
        return;
    // Each probe gets its own message id in place of %1.
    const QByteArray datagram = fillTemplate(probe, createMessageUuid());
    socket->writeDatagram(datagram, QHostAddress(ip), kDiscoveryPort);
    emit sendData(datagram);
}

// Feeds a stored answer through the same checks as a received one, with no sender address. Reading
// one byte past the bound shows that the file is too large without loading all of it.
void OnvifSearch::readData(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray content = file.read(kMaxAnswerBytes + 1);
    file.close();
    if (content.size() > kMaxAnswerBytes)
        return;
    // Turns quotes written with a backslash, as in a string literal, back into plain ones before
    // parsing.
    content.replace("\\\"", "\"");
    checkData(content, QString());
}

void OnvifSearch::readData()
{
    while (socket->hasPendingDatagrams()) {
        // One byte more than an answer may have tells a larger one; it is
        // dropped without being queued.
        QByteArray datagram(kMaxAnswerBytes + 1, Qt::Uninitialized);
        QHostAddress sender;
        const qint64 n = socket->readDatagram(datagram.data(), datagram.size(), &sender);
        // A longer datagram is cut to the buffer's 16385 bytes and so exceeds the bound of 16384;
        // a negative count is a read error.
        if (n < 0 || n > kMaxAnswerBytes)
            continue;
        datagram.resize(static_cast<int>(n));
        // Reading goes on while the queue is full, so the surplus is discarded here and does not
        // stay pending in the socket.
        if (datagrams.size() >= kMaxQueuedAnswers) {
            if (!overflowLogged)
                LOG_WARNING("(onvsrch) answer queue of %s full, dropping answers", qPrintable(bindIp));
            overflowLogged = true;
            continue;
        }
        // senders and datagrams are parallel lists: an entry must be added to or removed from both
        // together, or answers get paired with the wrong address.
        senders.append(sender.toString());
        datagrams.append(datagram);
    }
    if (!datagrams.isEmpty() && !checkTimer->isActive())
        checkTimer->start();
}

void OnvifSearch::checkData()
{
    if (datagrams.isEmpty()) {
        checkTimer->stop();
        return;
    }
    // Both entries leave the queue before any signal is emitted, so a slot that starts a new
    // search and clears the lists does not affect the answer in hand.
    const QString ip = senders.takeFirst();
    const QByteArray data = datagrams.takeFirst();
    checkData(data, ip);
    // Emitted for rejected answers as well, and after a possible receiveDevice for the same
    // answer.
    emit receiveData(data);
    if (datagrams.isEmpty())
        checkTimer->stop();
}

void OnvifSearch::checkData(const QByteArray& data, const QString& ip)
{
    OnvifQuery query;
    if (data.size() > kMaxAnswerBytes || !query.setData(data, QString()))
        return;
    OnvifDeviceInfo info;
    query.parseProbeMatch(info, ip);
    // A device may answer several of the probes, so repeats are expected and dropped silently.
    if (info.onvifAddr.isEmpty() || checkExist(info.onvifAddr))
        return;
    if (!acceptedByFilter(info.onvifAddr))
        return;
    if (found.size() >= kMaxDevicesPerCycle) {
        if (!overflowLogged)
            LOG_WARNING("(onvsrch) more than %d devices answer %s, dropping the rest", kMaxDevicesPerCycle,
                        qPrintable(bindIp));
        // The flag is shared with the queue overflow, so a cycle logs at most one of the two
        // warnings.
        overflowLogged = true;
        return;
    }
    found.append(info);
    emit receiveDevice(info);
    emit receiveInfo(QStringLiteral("发现设备 -> %1").arg(addressWithoutCredentials(info.onvifAddr)));
}

bool OnvifSearch::acceptedByFilter(const QString& addr) const
{
    if (filter == QLatin1String("none"))
        return true;
    if (filter == QLatin1String(":80"))
        return addr.indexOf(QLatin1Char(':'), 8) < 0;
    return addr.contains(filter);
}

// Compares the exact text, so two spellings of one address count as two devices.
bool OnvifSearch::checkExist(const QString& addr)
{
    for (const OnvifDeviceInfo& info : found)
        if (info.onvifAddr == addr)
            return true;
    return false;
}
