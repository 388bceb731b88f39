/*
 * Asks the camera for the snapshot address of a media profile and downloads the image behind it.
 * The address is kept in the owning device, whose request object and login also serve the
 * download.
 */
#include "OnvifSnap.h"
#include "OnvifAddress.h"
#include "OnvifDevice.h"
#include "OnvifExchange.h"
#include "OnvifNamespaces.h"
#include "OnvifQuery.h"
#include "OnvifRequest.h"

namespace {
constexpr int kTimeout = 1500;
} // namespace

OnvifSnap::OnvifSnap(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

QString OnvifSnap::getSnapshotUri(const QString& profileToken)
{
    // Without a media service address there is nobody to ask, and an address stored earlier is not
    // returned either.
    if (device->mediaAddr.isEmpty())
        return QString();
    OnvifQuery query;
    const OnvifAnswer answer =
        exchangeWith(device, device->mediaAddr,
                     onvifTemplate(QStringLiteral("GetSnapshotUri"), device->getHeader(), {profileToken}), kTimeout,
                     QStringLiteral("请求截图"), query, onvifns::kSchema);
    // A failed exchange leaves the stored address alone here, so the one from an earlier call is
    // then announced and returned.
    if (answer.checked && answer.parsed)
        device->snapshotUri = query.parseSnapshotUri();
    if (!device->snapshotUri.isEmpty())
        emit receiveInfo(QStringLiteral("抓图地址 -> %1").arg(addressWithoutCredentials(device->snapshotUri)));
    return device->snapshotUri;
}

QImage OnvifSnap::snapImage(const QString& profileToken)
{
    // The result is read from the device below, not from the return value.
    getSnapshotUri(profileToken);
    if (device->snapshotUri.isEmpty())
        return QImage();
    QByteArray data;
    QNetworkReply* reply = device->request->getAuthorized(device->snapshotUri, device->userName, device->userPwd,
                                                          kTimeout, kMaxImageBytes);
    if (!device->checkData(reply, data, QStringLiteral("收到截图")))
        return QImage();
    // The format is found from the bytes themselves.
    return QImage::fromData(data);
}
