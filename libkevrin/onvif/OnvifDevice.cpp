/*
 * Holds one camera's login, addresses and learned data, and passes each operation on to the helper
 * object that carries it out. The helpers build their messages with getHeader, send them to the
 * stored addresses and write what they learn back into this object. Replies come through
 * checkData, which turns a failed one into a receiveError signal. The constructor also joins the
 * signals of the request, event and snapshot objects to this object's own, so a listener connects
 * only here. The login and the device address must be set before the operations that use them.
 */
#include "OnvifDevice.h"
#include "OnvifBase.h"
#include "OnvifDefaultLogin.h"
#include "OnvifEvent.h"
#include "OnvifOther.h"
#include "OnvifPtz.h"
#include "OnvifReplyLimits.h"
#include "OnvifRequest.h"
#include "OnvifSnap.h"
#include "OnvifSoap.h"
#include "OnvifVideo.h"

#include <QNetworkReply>

namespace {
// checkData compares its flag with this text, so an exchange that fetches an image has to pass
// exactly this label.
const QString kSnapshotFlag = QStringLiteral("收到截图");
}

OnvifDevice::OnvifDevice(QObject* parent)
    : QObject(parent)
{
    // Queued connections find argument types by their registered names; without these calls such a
    // signal could not be delivered to another thread.
    qRegisterMetaType<OnvifDeviceData>("OnvifDeviceData");
    qRegisterMetaType<OnvifEventInfo>("OnvifEventInfo");
    qRegisterMetaType<OnvifNetConfig>("OnvifNetConfig");
    const OnvifLogin login = onvifDefaultLogin();
    userName = login.userName;
    userPwd = login.userPwd;

    // The request object comes first and all helpers exist before the connections below use them.
    // OnvifBase, for one, hands its owner to QObject as parent and is deleted with it, which is
    // why the destructor has nothing to do.
    request = new OnvifRequest(this);
    base = new OnvifBase(this);
    ptz = new OnvifPtz(this);
    video = new OnvifVideo(this);
    event = new OnvifEvent(this);
    snap = new OnvifSnap(this);
    other = new OnvifOther(this);

    // SIGNAL and SLOT texts are matched at run time: after a changed signature the code still
    // compiles, but the connection fails with just a warning.
    connect(request, SIGNAL(sendData(QByteArray, QString)), this, SIGNAL(sendData(QByteArray, QString)));
    connect(request, SIGNAL(receiveData(QByteArray)), this, SIGNAL(receiveData(QByteArray)));
    // Events take a detour: from the request to the event object, whose own receiveEvent signal
    // adds a text argument and is passed on below.
    connect(request, SIGNAL(receiveEvent(OnvifEventInfo)), event, SLOT(receiveEvent(OnvifEventInfo)));
    connect(event, SIGNAL(receiveInfo(QString)), this, SIGNAL(receiveInfo(QString)));
    connect(event, SIGNAL(receiveEvent(QString, OnvifEventInfo)), this,
            SIGNAL(receiveEvent(QString, OnvifEventInfo)));
    connect(snap, SIGNAL(receiveInfo(QString)), this, SIGNAL(receiveInfo(QString)));
}

OnvifDevice::~OnvifDevice() = default;

QString OnvifDevice::getHeader() const
{
    // The token is built from the login held now, so a change by setUserInfo shows in the next
    // message.
    return buildSecurityHeader(getToken());
}

QString OnvifDevice::getToken() const
{
    return buildUsernameToken(userName, userPwd);
}

void OnvifDevice::setUserInfo(const QString& name, const QString& pwd)
{
    userName = name;
    userPwd = pwd;
}

void OnvifDevice::setOnvifAddr(const QString& addr)
{
    onvifAddr = addr;
    // The request object is told as well, so that both work with the same address. The other
    // service addresses stay as they are until getServices or getCapabilities stores new ones.
    request->setDeviceAddr(addr);
}

void OnvifDevice::setDeviceData(const OnvifDeviceData& deviceData)
{
    setUserInfo(deviceData.userName, deviceData.userPwd);
    setOnvifAddr(deviceData.onvifAddr);
}

void OnvifDevice::setDeviceInfo(const OnvifDeviceInfo& info)
{
    deviceInfo = info;
}

void OnvifDevice::reportError(const QString& flag, int code, const QString& text)
{
    // The three texts go in with a single arg call, so a "%1" inside the flag or the error text is
    // not taken for a placeholder.
    emit receiveError(QStringLiteral("%1 -> 错误标识: %2  错误信息: %3").arg(flag, QString::number(code), text));
}

// A null reply and an empty body both give false without a receiveError; the other failures are
// reported under the flag.
bool OnvifDevice::checkData(QNetworkReply* reply, QByteArray& data, const QString& flag)
{
    if (!reply)
        return false;
    // What arrived of an unfinished answer is no answer: the exchange failed.
    if (!reply->isFinished())
        onvifreply::fail(reply, QNetworkReply::TimeoutError, onvifreply::timeoutText());
    // Deletion waits for the event loop, so the reply can still be read below, and every return
    // from here on is covered.
    reply->deleteLater();
    // A failure noted on the reply, such as the timeout set above, goes before the reply's own
    // error, so its code and text are the ones reported.
    const onvifreply::Failure failure = onvifreply::failureOf(reply);
    if (!failure.text.isEmpty()) {
        data.clear();
        reportError(flag, int(failure.code), failure.text);
        return false;
    }
    // The body is read before the error is looked at: after an HTTP 500 with a SOAP fault, the
    // result is false but data holds the fault text.
    data = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        reportError(flag, int(reply->error()), reply->errorString());
        return false;
    }
    if (data.isEmpty())
        return false;
    // An image's bytes are no SOAP answer.
    if (flag != kSnapshotFlag)
        emit receiveData(data);
    return true;
}

OnvifDeviceInfo OnvifDevice::getDeviceInfo()
{
    // The stored record is filled in place, so after a failed exchange the caller gets the values
    // known before.
    base->getDeviceInfo(deviceInfo);
    return deviceInfo;
}

bool OnvifDevice::getServices()
{
    return base->getServices();
}

bool OnvifDevice::getCapabilities()
{
    return base->getCapabilities();
}

QList<OnvifProfileInfo> OnvifDevice::getProfiles()
{
    return base->getProfiles();
}

QString OnvifDevice::getStreamUri(const QString& token)
{
    return base->getStreamUri(token);
}

bool OnvifDevice::ptzControl(uchar type, const QString& token, double x, double y, double z)
{
    return ptz->ptzControl(type, token, x, y, z);
}

bool OnvifDevice::ptzPreset(uchar type, const QString& token, const QString& presetToken,
                            const QString& presetName)
{
    return ptz->ptzPreset(type, token, presetToken, presetName);
}

QList<OnvifPresetInfo> OnvifDevice::getPresets(const QString& token)
{
    return ptz->getPresets(token);
}

QList<OnvifVideoSource> OnvifDevice::getVideoSources()
{
    return video->getVideoSources();
}

void OnvifDevice::getImageOption(const QString& videoSource, OnvifImageSetting& imageSetting)
{
    video->getImageOption(videoSource, imageSetting);
}

void OnvifDevice::getImageSetting(const QString& videoSource, OnvifImageSetting& imageSetting)
{
    video->getImageSetting(videoSource, imageSetting);
}

bool OnvifDevice::setImageSetting(const QString& videoSource, const OnvifImageSetting& imageSetting)
{
    // Writing image settings belongs to the general helper, although reading them goes through the
    // video helper.
    return other->setImageSetting(videoSource, imageSetting);
}

QString OnvifDevice::getEvent(const QString& timeout)
{
    // The timeout is an XML duration text handed on unchanged; the default PT600S means ten
    // minutes.
    return event->getEvent(timeout);
}

void OnvifDevice::pullMessage(const QString& timeout)
{
    event->pullMessage(timeout);
}

QString OnvifDevice::getSnapshotUri(const QString& token)
{
    return snap->getSnapshotUri(token);
}

QImage OnvifDevice::snapImage(const QString& token)
{
    return snap->snapImage(token);
}

QString OnvifDevice::systemReboot()
{
    return other->systemReboot();
}

QString OnvifDevice::getNtp()
{
    return other->getNtp();
}

bool OnvifDevice::setNtp(const QString& ntp, bool isIp)
{
    return other->setNtp(ntp, isIp);
}

OnvifNetConfig OnvifDevice::getNetConfig()
{
    return other->getNetConfig();
}

bool OnvifDevice::setNetConfig(const OnvifNetConfig& netConfig)
{
    return other->setNetConfig(netConfig);
}

QString OnvifDevice::getDateTime()
{
    return other->getDateTime();
}

bool OnvifDevice::setDateTime(const QDateTime& datetime, bool ntp)
{
    return other->setDateTime(datetime, ntp);
}
