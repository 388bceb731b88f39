// The meta-methods of the ONVIF classes, in index order with their parameter
// names: callers reach several of them by name.
#include "OnvifBase.h"
#include "OnvifDevice.h"
#include "OnvifEvent.h"
#include "OnvifOther.h"
#include "OnvifPtz.h"
#include "OnvifRequest.h"
#include "OnvifSnap.h"
#include "OnvifThread.h"
#include "OnvifVideo.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

namespace {

// "signal"/"slot", then the return type (if any), name and named parameters.
QStringList describe(const QMetaObject& mo)
{
    QStringList out;
    // Starting at methodOffset() leaves out what the class inherits, such as QObject's own
    // destroyed() and deleteLater(). Going up by index keeps the order in which the meta-object
    // numbers the methods, which is the order the test compares.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        QStringList params;
        // The type names are those moc has normalised: a const reference appears as the plain
        // type, so "const QString &" reads "QString", while a non-const one keeps its mark, as in
        // "QNetworkRequest& request". Names come from the declaration, and an unnamed parameter
        // would leave just the type and a blank.
        for (int p = 0; p < m.parameterCount(); ++p)
            params << QString::fromLatin1(m.parameterTypes().at(p) + ' ' + m.parameterNames().at(p));
        // A method without a result reports "void" here, which the next step drops from the text.
        const QString type = QString::fromLatin1(m.typeName());
        // The return type brings its own trailing blank, so a void method leaves no double one:
        // "slot stop()" beside "slot bool getServices()". Whatever isn't a signal is labelled
        // "slot", so a Q_INVOKABLE method would be listed under that word too.
        out << QStringLiteral("%1 %2%3(%4)")
                   .arg(m.methodType() == QMetaMethod::Signal ? QStringLiteral("signal") : QStringLiteral("slot"),
                        type == QLatin1String("void") ? QString() : type + QLatin1Char(' '),
                        QString::fromLatin1(m.name()), params.join(QLatin1Char(',')));
    }
    return out;
}

// One class and the full list of methods it has to offer.
struct ClassRow {
    // Used only to label failures; the comparison doesn't depend on it.
    const char* name;
    // Points at the class's staticMetaObject, which has static storage, so no instance of the
    // class is needed and nothing has to be freed.
    const QMetaObject* meta;
    // Complete and in index order, in exactly the format describe() produces.
    QStringList methods;
};

// Adding, removing, reordering or retyping a signal or slot in one of these classes fails here,
// and so does merely renaming a parameter. Such a change needs the matching list edited along with
// the header.
TEST(OnvifMetaMethods, EveryClassOffersItsMethodsInOrder)
{
    // Signals come before slots because moc numbers them first. A method with default arguments
    // takes one entry for each way of calling it, the longest first: ptzPreset has two defaults
    // and so three entries, with four, three and two parameters. Overloads stay separate entries,
    // as with OnvifEvent, where receiveEvent is both a signal with a url and a slot without one.
    const ClassRow rows[] = {
        {"OnvifRequest", &OnvifRequest::staticMetaObject,
         {"signal sendData(QByteArray data,QString url)", "signal receiveData(QByteArray data)",
          "signal receiveEvent(OnvifEventInfo event)", "slot finished(QNetworkReply* reply)",
          "slot initRequest(QNetworkRequest& request,QString url)",
          "slot QNetworkReply* getData(QString url,bool get,QByteArray data,int timeout)",
          "slot QNetworkReply* get(QString url,int timeout)", "slot QNetworkReply* get(QString url)",
          "slot QNetworkReply* post(QString url,QByteArray data,int timeout)",
          "slot QNetworkReply* post(QString url,QByteArray data)",
          "slot QNetworkReply* auth(QString userName,QString userPwd,QString url,QByteArray data,int timeout)",
          "slot QNetworkReply* auth(QString userName,QString userPwd,QString url,QByteArray data)",
          "slot post2(QString url,QByteArray data)"}},
        {"OnvifDevice", &OnvifDevice::staticMetaObject,
         {"signal sendData(QByteArray data,QString url)", "signal receiveData(QByteArray data)",
          "signal receiveInfo(QString data)", "signal receiveError(QString data)",
          "signal receiveEvent(QString url,OnvifEventInfo event)",
          "slot setUserInfo(QString userName,QString userPwd)", "slot setOnvifAddr(QString onvifAddr)",
          "slot setDeviceData(OnvifDeviceData deviceData)", "slot setDeviceInfo(OnvifDeviceInfo deviceInfo)",
          "slot bool checkData(QNetworkReply* reply,QByteArray& data,QString flag)",
          "slot OnvifDeviceInfo getDeviceInfo()", "slot bool getServices()", "slot bool getCapabilities()",
          "slot QList<OnvifProfileInfo> getProfiles()", "slot QString getStreamUri(QString profileToken)",
          "slot bool ptzControl(uchar type,QString profileToken,double x,double y,double z)",
          "slot bool ptzPreset(uchar type,QString profileToken,QString presetToken,QString presetName)",
          "slot bool ptzPreset(uchar type,QString profileToken,QString presetToken)",
          "slot bool ptzPreset(uchar type,QString profileToken)",
          "slot QList<OnvifPresetInfo> getPresets(QString profileToken)",
          "slot QList<OnvifVideoSource> getVideoSources()",
          "slot getImageOption(QString videoSource,OnvifImageSetting& imageSetting)",
          "slot getImageSetting(QString videoSource,OnvifImageSetting& imageSetting)",
          "slot bool setImageSetting(QString videoSource,OnvifImageSetting imageSetting)",
          "slot QString getEvent(QString timeout)", "slot QString getEvent()",
          "slot pullMessage(QString timeout)", "slot pullMessage()",
          "slot QString getSnapshotUri(QString profileToken)", "slot QImage snapImage(QString profileToken)",
          "slot QString systemReboot()", "slot QString getNtp()", "slot bool setNtp(QString ntp,bool isIp)",
          "slot bool setNtp(QString ntp)", "slot OnvifNetConfig getNetConfig()",
          "slot bool setNetConfig(OnvifNetConfig netConfig)", "slot QString getDateTime()",
          "slot bool setDateTime(QDateTime datetime,bool ntp)", "slot bool setDateTime(QDateTime datetime)"}},
        {"OnvifThread", &OnvifThread::staticMetaObject,
         {"signal receiveImage(QString url,QImage image)", "signal receiveEvent(QString url,OnvifEventInfo event)",
          "signal receiveResult(QString url,QString cmd,QVariant data)", "slot stop()", "slot work()",
          "slot append(OnvifDeviceData deviceData,QString cmd,QVariant data)",
          "slot append(OnvifDeviceData deviceData,QString cmd)"}},
        {"OnvifBase", &OnvifBase::staticMetaObject,
         {"slot bool getDeviceInfo(OnvifDeviceInfo& deviceInfo)", "slot bool getServices()",
          "slot bool getCapabilities()", "slot QList<OnvifProfileInfo> getProfiles()",
          "slot QString getStreamUri(QString profileToken)"}},
        {"OnvifOther", &OnvifOther::staticMetaObject,
         {"slot QString systemReboot()", "slot QString hardReset()", "slot QString getZeroConfig()",
          "slot QString getNtp()", "slot bool setNtp(QString ntp,bool isIp)", "slot bool setNtp(QString ntp)",
          "slot QString getHostName()", "slot bool setHostName(QString hostname)", "slot QString getGateway()",
          "slot bool setGateway(QString gateway)", "slot QString getDns()",
          "slot bool setDns(QString dns,QString dhcp)", "slot OnvifNetConfig getInterface()",
          "slot bool setInterface(OnvifNetConfig netConfig)", "slot QString getProtocol()",
          "slot bool setProtocol()", "slot OnvifNetConfig getNetConfig()",
          "slot bool setNetConfig(OnvifNetConfig netConfig)", "slot QString getDateTime()",
          "slot bool setDateTime(QDateTime datetime,bool ntp)", "slot bool setDateTime(QDateTime datetime)",
          "slot bool setImageSetting(QString videoSource,OnvifImageSetting imageSetting)"}},
        {"OnvifVideo", &OnvifVideo::staticMetaObject,
         {"slot QList<OnvifVideoSource> getVideoSources()",
          "slot getImageOption(QString videoSource,OnvifImageSetting& imageSetting)",
          "slot getImageSetting(QString videoSource,OnvifImageSetting& imageSetting)",
          "slot bool setImageSetting(QString videoSource,OnvifImageSetting imageSetting)"}},
        {"OnvifPtz", &OnvifPtz::staticMetaObject,
         {"slot bool ptzControl(uchar type,QString profileToken,double x,double y,double z)",
          "slot bool ptzPreset(uchar type,QString profileToken,QString presetToken,QString presetName)",
          "slot bool ptzPreset(uchar type,QString profileToken,QString presetToken)",
          "slot bool ptzPreset(uchar type,QString profileToken)",
          "slot QList<OnvifPresetInfo> getPresets(QString profileToken)"}},
        {"OnvifSnap", &OnvifSnap::staticMetaObject,
         {"signal receiveInfo(QString data)", "slot QString getSnapshotUri(QString profileToken)",
          "slot QImage snapImage(QString profileToken)"}},
        {"OnvifEvent", &OnvifEvent::staticMetaObject,
         {"signal receiveInfo(QString data)", "signal receiveEvent(QString url,OnvifEventInfo event)",
          "slot receiveEvent(OnvifEventInfo event)", "slot QString getEvent(QString timeout)",
          "slot QString getEvent()", "slot pullMessage(QString timeout)", "slot pullMessage()"}},
    };
    for (const ClassRow& row : rows) {
        // The texts from describe() don't mention their class, and several classes share methods
        // such as getNtp, so the trace is what tells which row failed.
        SCOPED_TRACE(row.name);
        // Comparing whole lists catches a surplus entry as well as a missing or moved one. EXPECT
        // rather than ASSERT lets the loop go on, so one run reports every class that differs.
        EXPECT_EQ(describe(*row.meta), row.methods);
    }
}

} // namespace
