#pragma once
// Bounds on a camera's HTTP answers: a reply that does not finish within its
// time limit, or whose body is announced or grows beyond its bound, is
// aborted at once and carries the reason, which the device reports as the
// exchange's error text.
#include "OnvifQuery.h"

#include <QNetworkReply>
#include <QString>

namespace onvifreply {

constexpr qint64 kMaxSoapBytes = OnvifQuery::kMaxReplyBytes;   // no more than the reply parser reads
constexpr qint64 kMaxPullBytes = 1024 * 1024;
constexpr int kPullMargin = 5000;               // past the pull's own wait

const QString& timeoutText();        // "timeout"
const QString& tooLargeText();       // "answer too large"

struct Failure {
    QNetworkReply::NetworkError code = QNetworkReply::NoError;
    QString text;   // empty: the reply was not failed by a bound
};

// Marks `reply` as failed for `text` and aborts it, unless it has finished.
void fail(QNetworkReply* reply, QNetworkReply::NetworkError code, const QString& text);
Failure failureOf(const QNetworkReply* reply);

// Aborts `reply` once its body is announced, or has reached the reply, beyond
// `maxBody` bytes; the Warning names `peer` (the device's address) and the
// bound. An OnvifHttpReply whose header block is beyond its own bound is
// refused with the same Warning.
void limitBody(QNetworkReply* reply, qint64 maxBody, const QString& peer);

// Runs a nested event loop until `reply` finishes or `timeout` ms have
// passed; a reply still running then is failed as a timeout. No wait and
// no failure for a timeout of 0 or less.
void waitFor(QNetworkReply* reply, int timeout);

// Fails `reply` as a timeout when it is still running after `timeout` ms,
// without waiting for it.
void limitTime(QNetworkReply* reply, int timeout);

// The time limit of a pull that asks the camera to hold it for `wait` (an
// xs:duration such as "PT1M"): that wait plus the margin; a wait that is no
// duration counts as one minute, and none counts beyond an hour.
int pullTimeLimit(const QString& wait);

} // namespace onvifreply
