/*
 * Puts size and time bounds on a network reply and records why it was cut short. Both size
 * refusals and both time limits end in fail(), which stores a text and an error code as dynamic
 * properties on the reply and aborts it; failureOf() reads them back later. The reason thus
 * travels with the reply itself, and no table of pending requests is kept here.
 */
#include "OnvifReplyLimits.h"
#include "OnvifHttpReply.h"

#include "Logger.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <QVariant>

LOGGING_CATEGORY("kevrin")

namespace onvifreply {

namespace {
const char* kFailureText = "onvifFailureText";
const char* kFailureCode = "onvifFailureCode";
constexpr int kMaxPeerChars = 200;   // a logged address is outside input too
} // namespace

const QString& timeoutText()
{
    static const QString text = QStringLiteral("timeout");
    return text;
}

const QString& tooLargeText()
{
    static const QString text = QStringLiteral("answer too large");
    return text;
}

void fail(QNetworkReply* reply, QNetworkReply::NetworkError code, const QString& text)
{
    // A finished reply keeps its own outcome, so a limit that fires late changes nothing.
    if (reply->isFinished())
        return;
    // Both properties are set before abort(), because abort() can emit finished() at once and its
    // handlers may already call failureOf().
    reply->setProperty(kFailureText, text);
    reply->setProperty(kFailureCode, int(code));
    reply->abort();
}

Failure failureOf(const QNetworkReply* reply)
{
    Failure failure;
    failure.text = reply->property(kFailureText).toString();
    // An empty text means no limit was hit, and the code keeps the default of Failure.
    if (!failure.text.isEmpty())
        failure.code = QNetworkReply::NetworkError(reply->property(kFailureCode).toInt());
    return failure;
}

void limitBody(QNetworkReply* reply, qint64 maxBody, const QString& peer)
{
    const auto refuse = [reply, maxBody, peer](qint64 size, const char* how) {
        LOG_WARNING("(onvreq) answer of %s refused: answer too large (%s %lld bytes, bound %lld)",
                    qPrintable(peer.left(kMaxPeerChars)), how, size, maxBody);
        fail(reply, QNetworkReply::UnknownContentError, tooLargeText());
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBody, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A body of exactly maxBody bytes passes. After an abort the reply no longer runs, so
        // further signals do not refuse it twice.
        if (length.isValid() && length.toLongLong() > maxBody && reply->isRunning())
            refuse(length.toLongLong(), "announced");
    });
    // Nothing reads the body before the reply finishes, so what is buffered
    // is what arrived; the reply announces every piece the socket delivers.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBody, refuse] {
        if (reply->bytesAvailable() > maxBody && reply->isRunning())
            refuse(reply->bytesAvailable(), "received");
    });
    if (auto* http = qobject_cast<OnvifHttpReply*>(reply)) {
        QObject::connect(http, &OnvifHttpReply::headTooLarge, reply, [peer](qint64 bound) {
            LOG_WARNING("(onvreq) answer of %s refused: answer too large (header block beyond %lld bytes)",
                        qPrintable(peer.left(kMaxPeerChars)), bound);
        });
    }
}

void waitFor(QNetworkReply* reply, int timeout)
{
    if (timeout <= 0 || reply->isFinished())
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeout);
    loop.exec();
    // Reached on either quit; if the reply finished first, this call does nothing.
    fail(reply, QNetworkReply::TimeoutError, timeoutText());
}

void limitTime(QNetworkReply* reply, int timeout)
{
    // The reply is the timer's context object, so deleting it earlier cancels the call.
    QTimer::singleShot(timeout, Qt::PreciseTimer, reply,
                       [reply] { fail(reply, QNetworkReply::TimeoutError, timeoutText()); });
}

int pullTimeLimit(const QString& wait)
{
    static const QRegularExpression form(
        QStringLiteral("^P(?:(\\d{1,4})D)?(?:T(?:(\\d{1,5})H)?(?:(\\d{1,6})M)?(?:(\\d{1,7}(?:\\.\\d{1,9})?)S)?)?$"));
    constexpr double kDefault = 60;
    constexpr double kMost = 3600;
    const QRegularExpressionMatch m = form.match(wait);
    // Parts left out count as 0: "PT1M30S" gives 60 + 30 = 90 s, hence 90000 ms plus kPullMargin.
    double seconds = m.hasMatch() ? m.captured(1).toDouble() * 86400 + m.captured(2).toDouble() * 3600
                                        + m.captured(3).toDouble() * 60 + m.captured(4).toDouble()
                                  : kDefault;
    // Every part of the pattern is optional, so "P", "PT" and "P1DT" match it too; they get the
    // default like unreadable text.
    if (!m.hasMatch() || wait == QLatin1String("P") || wait.endsWith(QLatin1Char('T')))
        seconds = kDefault;
    // Capping before the cast keeps the value within int: "P9999D" would be about 8.6e11 ms, but
    // becomes 3600000.
    return int(qMin(seconds, kMost) * 1000) + kPullMargin;
}

} // namespace onvifreply
