#pragma once
// JSON bodies of camera commands and readers of camera replies, for both
// camera protocols. Builders write compact JSON into the caller's buffer and
// return the body length with its closing zero, or below 1 when no body was
// built (the buffer is then untouched). Parsers return 0, or -1 after logging
// the failure code.
#include <stdint.h>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include "KTypes.h"

// Record list of a time-span query as the replies deliver it.
struct VodQueryDayResult {
    int32_t SumNum = 0;
    QList<VodFragment> Fragments;
};

// Record days of a month query.
struct VodQueryMonthResult {
    int32_t Days = 0;
};

class KMessageParse
{
public:
    KMessageParse() = delete;

    // Command bodies.
    static int buildAudio(const KAudioPara &para, char *buf, int size);
    static int buildGB28181(const KGB28181Para &para, char *buf, int size);
    static int buildImage(const KImagePara &para, char *buf, int size);
    static int buildLamp(const KLampPara &para, char *buf, int size);
    // user and password are not read.
    static int buildNetwork(const char *nvrMac, const char *mac, const char *serialNo, const char *user,
                            const char *password, const KNetPara &para, char *buf, int size);
    // -1 when the password cannot be encrypted.
    static int buildNetwork2(const char *nvrMac, const char *mac, const char *serialNo, const char *user,
                             const char *password, const KNetPara &para, char *buf, int size);
    // titleInDeviceEncoding: the camera takes UTF-8 titles; otherwise GBK is sent.
    static int buildOSD(const KOSDPara &para, bool titleInDeviceEncoding, char *buf, int size);
    // 0 for commands other than the three preset commands.
    static int buildPtzPreset(int command, int presetId, char *buf, int size);
    static int buildQwt(const KQwtPara &para, char *buf, int size);
    static int buildSystem(const KSystemPara &para, char *buf, int size);
    static int buildSystemMaintenance(const KSystemMaintenance &para, char *buf, int size);
    // The PC's local time and the same instant in UTC.
    static int buildSystemTime(char *buf, int size);
    static int buildUser(const KAccountPara &para, char *buf, int size);
    static int buildVideoEncoder(const KVideoPara &para, char *buf, int size);
    static int buildVideoQualityHigh(const KVideoQualityHigh &para, char *buf, int size);
    static int buildVodDownloadStart(const VodDownloadPara &para, char *buf, int size);
    static int buildVodQueryDay(const VodQueryDay &para, char *buf, int size);
    static int buildVodQueryMonth(const VodQueryMonth &para, char *buf, int size);
    static int buildVodSeek(const QDateTime &seekTime, char *buf, int size);
    static int buildVodSetSpeed(int speed, char *buf, int size);
    static int buildVodStart(const VodStartPara &para, char *buf, int size);

    // Text helpers.
    static QString ipToString(uint32_t ip);
    static uint32_t ipFromString(const QString &text);
    static bool isValidIp(const QString &text);
    static QByteArray toGbk(const QString &text);
    static QString fromGbk(const QByteArray &gbk);

    // Reply parsers: text and its length (no closing zero needed).
    static int parseLanSearchData(const char *text, int length, KDevSrchUserData &rec);
    static int parseLiveSdp(const char *text, int length, KVideoEncPara &video, KAudioEncPara &audio);
    static int parseCodecInfo(const char *text, int length, KVideoEncPara &video, KAudioEncPara &audio,
                              int &stream);
    static int parseCodecInfo(const char *text, int length, KVideoEncPara &video);
    static int parseCodecInfo(const char *text, int length, KAudioEncPara &audio);
    static int parseVodSdp(const char *text, int length, VodSdp &sdp);
    static int parseVodQueryDayResult(const char *text, int length, VodQueryDayResult &result);
    static int parseVodQueryMonthResult(const char *text, int length, VodQueryMonthResult &result);
    static int parseDeviceTime(const char *text, int length, QDateTime &time);
    // The "SerialNo" of a device information, cut as a search record's is.
    static int parseSerialNo(const char *text, int length, QString &serial);
    static int parseWifiData(const char *text, int length, KWifiData &wifi);
    static int parse4gSignal(const char *text, int length, K4GSignal &signal);
    static int parseAlarm(const char *text, int length, KIPCAlarm &alarm);
    static int parseStorageDisk(const char *text, int length, KStorageDisk &disk);
};
