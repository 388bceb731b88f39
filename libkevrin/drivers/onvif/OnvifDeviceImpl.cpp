#include "OnvifDeviceImpl.h"

#include <QUrl>

OnvifDeviceImpl::OnvifDeviceImpl(int channelCount, int streamCount) : DeviceAbstract(channelCount, streamCount) {}

OnvifDeviceImpl::~OnvifDeviceImpl() = default;

// Two profiles whatever the channel and stream counts. Credentials are
// percent-encoded and every place is filled in one pass, so that ':' '@' '/'
// or a "%2" in them cannot change the address.
QStringList OnvifDeviceImpl::getRtspUrls()
{
    DeviceLock g(mutex);
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(userName));
    const QString pass = QString::fromLatin1(QUrl::toPercentEncoding(password));
    const QString rtspPort = QString::number(userData.RTSPPort);
    QStringList urls;
    for (int n = 1; n <= 2; ++n)
        urls << QStringLiteral("rtsp://%1:%2@%3:%4/media/chn/%5?transportmode=unicast&profile=Profile_%5")
                    .arg(user, pass, ipAddr, rtspPort, QString::number(n));
    return urls;
}

KRetError OnvifDeviceImpl::connect(int, int)
{
    DeviceLock g(mutex);
    connectHandle = nullptr;
    connectStatus = KCS_CONNECTED;
    return KRET_OK;
}

void OnvifDeviceImpl::disconnect() { setConnectStatus(KCS_CLOSED_BY_USER); }

bool OnvifDeviceImpl::isConnectable()
{
    DeviceLock g(mutex);
    return connectStatus != KCS_CONNECTED && connectStatus != KCS_CONNECTING;
}
