#include "OnvifEvent.h"
#include "OnvifAddress.h"
#include "OnvifDevice.h"
#include "OnvifExchange.h"
#include "OnvifNamespaces.h"
#include "OnvifQuery.h"
#include "OnvifReplyLimits.h"
#include "OnvifRequest.h"
#include "OnvifSoap.h"

#include "Logger.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

LOGGING_CATEGORY("kevrin")

namespace {
constexpr int kSubscribeTimeout = 2000;
const QString kPullFlag = QStringLiteral("请求事件");
} // namespace

OnvifEvent::OnvifEvent(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
    , renewTimer(new QTimer(this))
    , pullTimer(new QTimer(this))
{
    renewTimer->setObjectName(QStringLiteral("renewTimer"));
    renewTimer->setInterval(600000);
    connect(renewTimer, SIGNAL(timeout()), this, SLOT(getEvent()));
    pullTimer->setObjectName(QStringLiteral("pullTimer"));
    pullTimer->setSingleShot(true);
    pullTimer->setTimerType(Qt::PreciseTimer);
    connect(pullTimer, SIGNAL(timeout()), this, SLOT(pullMessage()));
}

// A camera names the end of its subscription with an xs:dateTime. Taking only
// 20-character texts as times assumed UTC without fractions, so a camera that
// sends milliseconds or an offset lost every event after its first; any
// well-formed date-time continues the chain, a text that is none ends it.
bool OnvifEvent::isDateTime(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?(Z|[+-](\\d{2}):(\\d{2}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const auto n = [&m](int i) { return m.captured(i).toInt(); };
    if (!QDate(n(1), n(2), n(3)).isValid() || !QTime(n(4), n(5), n(6)).isValid())
        return false;
    if (m.capturedLength(9) > 0 && (n(9) * 60 + n(10) > 14 * 60 || n(10) > 59))
        return false;
    return true;
}

bool OnvifEvent::pullOutstanding() const
{
    return pull && !pull->isFinished();
}

void OnvifEvent::startChain()
{
    // The earlier chain ends here: its outstanding pull is aborted (its answer
    // is then dropped by the request) and its waiting pull never goes out.
    pullTimer->stop();
    if (pullOutstanding())
        pull->abort();
    pull.clear();
    backoff = 0;
    pullTimer->start(kFirstPullDelay);
}

void OnvifEvent::receiveEvent(const OnvifEventInfo& event)
{
    const bool hasEvent = !event.dataName.isEmpty();
    if (hasEvent) {
        emit receiveEvent(device->getOnvifAddr(), event);
        if (!isDateTime(event.terminationTime))
            return;
    }
    // The answer of the chain's pull is delivered while its reply finishes.
    const bool answeredPull = pull && pull->isFinished();
    const bool held = answeredPull && pullClock.elapsed() >= kHeldPull;
    if (hasEvent || held) {
        backoff = 0;
        pullMessage(QStringLiteral("PT1M"));
        return;
    }
    backoff = backoff == 0 ? kFirstBackoff : qMin(backoff * 2, kMaxBackoff);
    pullTimer->start(backoff);
}

QString OnvifEvent::getEvent(const QString& timeout)
{
    OnvifQuery query;
    const OnvifAnswer answer = exchangeWith(
        device, device->eventsAddr,
        onvifTemplate(QStringLiteral("CreatePullPointSubscription"), device->getHeader(), {timeout}),
        kSubscribeTimeout, QStringLiteral("订阅事件服务"), query, onvifns::kAddressing2005);
    if (answer.checked && answer.parsed) {
        subscriptionAddr = query.parseSubscriptionAddress();
        startChain();
    }
    if (!renewTimer->isActive())
        renewTimer->start();
    return subscriptionAddr;
}

void OnvifEvent::pullMessage(const QString& timeout)
{
    QMutexLocker lock(&mutex);
    if (subscriptionAddr.isEmpty())
        return;
    if (pullOutstanding()) {
        LOG_DEBUG("(onvevt) a pull is outstanding; no second one");
        return;
    }
    pullTimer->stop();
    emit receiveInfo(QStringLiteral("%1 -> %2").arg(kPullFlag, addressWithoutCredentials(subscriptionAddr)));
    // The template's Action is the pull point's PullMessages request, not the
    // subscription manager's Renew request: a camera routes a request by its
    // Action, and a pull sent as a Renew is answered as a renewal, with no events.
    const QByteArray body = onvifTemplate(QStringLiteral("PullMessages"), device->getToken(),
                                          {createMessageUuid(), subscriptionAddr, timeout});
    QNetworkReply* reply = device->request->startPost2(subscriptionAddr, body, onvifreply::pullTimeLimit(timeout));
    pull = reply;
    pullClock.start();
    if (!reply)
        return;
    // A pull held past its own wait, or answered beyond its bound, ends the
    // chain like any failed pull, but is reported; an aborted chain is not.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const onvifreply::Failure failure = onvifreply::failureOf(reply);
        if (!failure.text.isEmpty())
            device->reportError(kPullFlag, int(failure.code), failure.text);
    });
}
