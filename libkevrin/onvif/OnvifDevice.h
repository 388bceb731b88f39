#pragma once
// One ONVIF camera: its login and service addresses, what earlier answers
// taught, the HTTP request object and the six operation objects. Every
// operation of the client is one slot here; every reply is checked in checkData.
// Used only on the thread that created it.
#include "OnvifNetConfig.h"
#include "OnvifRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class QNetworkReply;
class OnvifRequest;
class OnvifBase;
class OnvifPtz;
class OnvifVideo;
class OnvifEvent;
class OnvifSnap;
class OnvifOther;

// Login and device service address: the key of the command thread's registry.
struct OnvifDeviceData {
    QString userName;
    QString userPwd;
    QString onvifAddr;
};
Q_DECLARE_METATYPE(OnvifDeviceData)

class OnvifDevice : public QObject
{
    Q_OBJECT
public:
    explicit OnvifDevice(QObject* parent = nullptr);
    ~OnvifDevice() override;

    QString getOnvifAddr() const { return onvifAddr; }
    QString getMediaAddr() const { return mediaAddr; }
    QString getPtzAddr() const { return ptzAddr; }
    QString getImagingAddr() const { return imagingAddr; }
    QString getEventsAddr() const { return eventsAddr; }
    OnvifRequest* getRequest() const { return request; }
    // The WS-Security header and its UsernameToken, made anew on every call.
    QString getHeader() const;
    QString getToken() const;
    // Emits receiveError with the text of a failed exchange labelled `flag`.
    void reportError(const QString& flag, int code, const QString& text);

signals:
    void sendData(const QByteArray& data, const QString& url);
    void receiveData(const QByteArray& data);
    void receiveInfo(const QString& data);
    void receiveError(const QString& data);
    void receiveEvent(const QString& url, const OnvifEventInfo& event);

public slots:
    void setUserInfo(const QString& userName, const QString& userPwd);
    void setOnvifAddr(const QString& onvifAddr);
    void setDeviceData(const OnvifDeviceData& deviceData);
    void setDeviceInfo(const OnvifDeviceInfo& deviceInfo);
    // Reads and releases `reply`; true when it finished without error and
    // carried a body. A failure is reported as receiveError labelled `flag`;
    // a reply still running is aborted and fails as a timeout.
    bool checkData(QNetworkReply* reply, QByteArray& data, const QString& flag);

    OnvifDeviceInfo getDeviceInfo();
    bool getServices();
    bool getCapabilities();
    QList<OnvifProfileInfo> getProfiles();
    QString getStreamUri(const QString& profileToken);
    bool ptzControl(uchar type, const QString& profileToken, double x, double y, double z);
    bool ptzPreset(uchar type, const QString& profileToken, const QString& presetToken = QString(),
                   const QString& presetName = QString());
    QList<OnvifPresetInfo> getPresets(const QString& profileToken);
    QList<OnvifVideoSource> getVideoSources();
    void getImageOption(const QString& videoSource, OnvifImageSetting& imageSetting);
    void getImageSetting(const QString& videoSource, OnvifImageSetting& imageSetting);
    bool setImageSetting(const QString& videoSource, const OnvifImageSetting& imageSetting);
    QString getEvent(const QString& timeout = QStringLiteral("PT600S"));
    void pullMessage(const QString& timeout = QStringLiteral("PT1M"));
    QString getSnapshotUri(const QString& profileToken);
    QImage snapImage(const QString& profileToken);
    QString systemReboot();
    QString getNtp();
    bool setNtp(const QString& ntp, bool isIp = false);
    OnvifNetConfig getNetConfig();
    bool setNetConfig(const OnvifNetConfig& netConfig);
    QString getDateTime();
    bool setDateTime(const QDateTime& datetime, bool ntp = false);

private:
    // The operation objects read and write the record directly.
    friend class OnvifBase;
    friend class OnvifPtz;
    friend class OnvifVideo;
    friend class OnvifEvent;
    friend class OnvifSnap;
    friend class OnvifOther;

    QString userName;
    QString userPwd;
    QString onvifAddr;
    QString mediaAddr;
    QString ptzAddr;
    QString imagingAddr;
    QString eventsAddr;
    QString streamUri;
    QString snapshotUri;
    QString profileToken;
    QString timeZone = QStringLiteral("CST-8");
    OnvifRequest* request = nullptr;
    OnvifBase* base = nullptr;
    OnvifPtz* ptz = nullptr;
    OnvifVideo* video = nullptr;
    OnvifEvent* event = nullptr;
    OnvifSnap* snap = nullptr;
    OnvifOther* other = nullptr;
    OnvifDeviceInfo deviceInfo;
};
