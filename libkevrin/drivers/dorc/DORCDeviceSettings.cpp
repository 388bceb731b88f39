// Device control, the device clock, camera settings, pan/tilt/zoom, the SD
// card and the factory tests: at most one library call each on the command
// connection.
#include "DORCDeviceImpl.h"

#include "KMessageParse.h"
#include "Logger.h"
#include "TypeHelper.h"

// Requests to the camera take one of three paths. Plain commands go through command with a lambda
// that gets the handle. Settings go through setBody, which has KMessageParse write the message and
// then sends it, and questions go through query, which returns the reply bytes for a parser.
// ptzControl and formatStorageDisk spell out their own steps, since one may send without a body
// and the other stores a callback first. Each path gets its handle from commandHandle, so a
// refusal comes back before the library is called.
LOGGING_CATEGORY("kevrin")

namespace {

// Size of the stack buffers for outgoing bodies and incoming replies alike; it is also the limit
// given to the builders and to the library.
constexpr int kBodySize = 4096;

} // namespace

// The connection is checked before the body is built, so without one the caller gets the refusal
// rather than a build error. Both lambdas run before this returns, which is why they may capture
// the caller's parameters by reference.
template <class Build, class Send>
KRetError DORCDeviceImpl::setBody(const char *buildText, const char *callText, Build build, Send send)
{
    KRetError refusal;
    void *handle = commandHandle(refusal);
    if (!handle)
        return refusal;
    char body[kBodySize] = {};
    const int length = build(body, kBodySize);
    // Zero counts as a failed build, as negative values do: a builder returning 0 for setLamp logs
    // "build lamp err 0" and nothing is sent.
    if (length < 1) {
        LOG_ERROR("(dodvipl) %s%d", buildText, length);
        return KRET_BUILD_MSG_FAILED;
    }
    return answered(send(handle, body, length), callText);
}

// The caller's reply is assigned only after the library answered DORC_OK; on a refusal or error it
// keeps what it held.
template <class Ask>
KRetError DORCDeviceImpl::query(const char *callText, QByteArray &reply, Ask ask)
{
    KRetError refusal;
    void *handle = commandHandle(refusal);
    if (!handle)
        return refusal;
    char buf[kBodySize] = {};
    // Goes in as the room in buf and comes back as the reply's length. A reported 5000 is cut to
    // 4096 below, and -1 gives an empty reply.
    int length = kBodySize;
    const KRetError r = answered(ask(handle, buf, &length), callText);
    if (r != KRET_OK)
        return r;
    // The length comes from the library: only the buffer's bytes are read.
    reply = QByteArray(buf, qBound(0, length, kBodySize));
    return KRET_OK;
}

KRetError DORCDeviceImpl::rebootDevice(int)
{
    return command("reboot err ", [](void *h) { return DORC_RebootDevice(h); });
}

// The reset mode is the caller's full-reset flag: the station's factory
// reset asks for 1 and must get the camera's full reset.
KRetError DORCDeviceImpl::resetDevice(int, int fullReset)
{
    // The flag is passed on unchanged, so values other than 0 and 1 reach the library as well.
    return command("reset err ", [&](void *h) { return DORC_ResetDevice(h, fullReset); });
}

KRetError DORCDeviceImpl::clearCustomData()
{
    return command("clear custom err ", [](void *h) { return DORC_ClearCustomData(h); });
}

// The protocol has no time query.
KRetError DORCDeviceImpl::getDeviceTime(QDateTime &) { return KRET_UNSUPPORTED; }

// The builder receives nothing but the buffer, so the caller has no say in the time that is sent.
KRetError DORCDeviceImpl::syncDeviceTime()
{
    return setBody(
        "build system time err ", "set dev time err ", [](char *b, int n) { return KMessageParse::buildSystemTime(b, n); },
        [](void *h, const char *d, int n) { return DORC_SetDeviceTime(h, d, n); });
}

// Pattern of the setters below: the build lambda captures para, while the send lambda captures
// nothing because setBody hands it the handle, the bytes and their length.
KRetError DORCDeviceImpl::setVideoEncoder(const KVideoPara &para)
{
    return setBody(
        "build video encoder err ", "set video encoder err ",
        [&](char *b, int n) { return KMessageParse::buildVideoEncoder(para, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetVideoEncoder(h, d, n); });
}

// These settings do not exist in the protocol: nothing is sent.
KRetError DORCDeviceImpl::setVideoQualityHigh(const KVideoQualityHigh &) { return KRET_OK; }
// KRET_OK comes back even without a connection, because commandHandle is not asked; it does not
// show that a camera was reached.
KRetError DORCDeviceImpl::setSystemMaintenance(const KSystemMaintenance &) { return KRET_OK; }
KRetError DORCDeviceImpl::setGB28181(const KGB28181Para &) { return KRET_OK; }

KRetError DORCDeviceImpl::setAudioEncoder(const KAudioPara &para)
{
    return setBody(
        "build audio encoder err", "set audio encoder err ",
        [&](char *b, int n) { return KMessageParse::buildAudio(para, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetAudioEncoder(h, d, n); });
}

// Cameras before V01.09.45 take the channel title in GBK.
KRetError DORCDeviceImpl::setVideoOSD(const KOSDPara &para)
{
    // Read before setBody checks the connection, and handed to the builder, which needs it to
    // choose the title's encoding.
    const bool utf8Title = isVersionAtLeastV010945();
    return setBody(
        "build osd err ", "set video osd err ",
        [&](char *b, int n) { return KMessageParse::buildOSD(para, utf8Title, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetVideoOSD(h, d, n); });
}

KRetError DORCDeviceImpl::setQWT(const KQwtPara &para)
{
    return setBody(
        "build qwt err ", "set qwt err ", [&](char *b, int n) { return KMessageParse::buildQwt(para, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetQWT(h, d, n); });
}

KRetError DORCDeviceImpl::setLamp(const KLampPara &para)
{
    return setBody(
        "build lamp err ", "set lamp err ", [&](char *b, int n) { return KMessageParse::buildLamp(para, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetLamp(h, d, n); });
}

KRetError DORCDeviceImpl::setVideoColor(const KImagePara &para)
{
    return setBody(
        "build image err ", "set video color err ",
        [&](char *b, int n) { return KMessageParse::buildImage(para, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetVideoColor(h, d, n); });
}

// This sends the account as a setting; the login that the open connections use is not touched
// here.
KRetError DORCDeviceImpl::setDefaultUser(const KAccountPara &para)
{
    return setBody(
        "build user err ", "set default user err", [&](char *b, int n) { return KMessageParse::buildUser(para, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetDefaultUser(h, d, n); });
}

KRetError DORCDeviceImpl::setSystem(const KSystemPara &para)
{
    return setBody(
        "build system err ", "set system err ", [&](char *b, int n) { return KMessageParse::buildSystem(para, b, n); },
        [](void *h, const char *d, int n) { return DORC_SetSystem(h, d, n); });
}

KRetError DORCDeviceImpl::ptzControl(int, KPtzCommand cmd, int speed, int presetId)
{
    // Values outside the command table have no code of this protocol.
    if (cmd < KPTZ_STOP || cmd > KPTZ_DORC_ONLY) {
        LOG_ERROR("(dodvipl) ptz ctrl cmd(%d) unknown", int(cmd));
        return KRET_INVALID_ARG;
    }
    // The command range was checked first, so an unknown command gives KRET_INVALID_ARG even while
    // disconnected. setBody does not fit here, since it would refuse a command without a body.
    KRetError refusal;
    void *handle = commandHandle(refusal);
    if (!handle)
        return refusal;
    char body[kBodySize] = {};
    const int length = KMessageParse::buildPtzPreset(cmd, presetId, body, kBodySize);
    int code = 0;
    TypeHelper::transformDorcPtzCommand(cmd, code);
    // A length below 1 is no error here: the command goes out with a null body and length 0.
    const int answer = length >= 1 ? DORC_PtzControl(handle, code, speed, body, length, 0, 0)
                                   : DORC_PtzControl(handle, code, speed, nullptr, 0, 0, 0);
    if (answer == DORC_OK)
        return KRET_OK;
    // The number logged is the translated protocol code, whereas the range check above logs the
    // KPtzCommand value.
    LOG_ERROR("(dodvipl) ptz ctrl cmd(%d) err(%d)", code, answer);
    return KRET_LIB_ERROR;
}

// Only a JSON reply that the parser takes fills the caller's record.
KRetError DORCDeviceImpl::getStorageDiskInfo(KStorageDisk &disk)
{
    QByteArray reply;
    const KRetError r =
        query("get sd info err ", reply, [](void *h, char *b, int *n) { return DORC_GetStorageDiskInfo(h, b, n); });
    if (r != KRET_OK)
        return r;
    // As the first protocol's driver: the parser reports through the
    // record's status, also for a reply it cannot read.
    KMessageParse::parseStorageDisk(reply.constData(), reply.size(), disk);
    // This says only that the camera answered; callers must look at the record's status to learn
    // whether the reply could be read.
    return KRET_OK;
}

// The progress values come later, on the library's thread, through the
// stored function, which stays stored whatever the camera answers.
KRetError DORCDeviceImpl::formatStorageDisk(const KFormatProgressCallback &progress)
{
    KRetError refusal;
    void *handle = commandHandle(refusal);
    if (!handle)
        return refusal;
    {
        // Stored before the command is sent, so that progress arriving before the library call
        // returns already finds it. The mutex guards it against the library's thread and is given
        // back before the library is called.
        DeviceLock g(mutex);
        formatProgress = progress;
    }
    return answered(DORC_FormatStorageDisk(handle), "fmt sd err ");
}

// For this and the other tests without an output parameter, the result is the library's answer
// code alone; no reply is read.
KRetError DORCDeviceImpl::factoryTestMic()
{
    return command("factory test mic err ", [](void *h) { return DORC_FactoryTestMic(h); });
}

KRetError DORCDeviceImpl::factoryTestSpeaker()
{
    return command("factory test speaker err ", [](void *h) { return DORC_FactoryTestSpeaker(h); });
}

KRetError DORCDeviceImpl::factoryTestIRCut(int mode)
{
    return command("factory test ircut err ", [&](void *h) { return DORC_FactoryTestIRCut(h, mode); });
}

KRetError DORCDeviceImpl::factoryTestLamp(KLampType lamp)
{
    // The enum's number goes to the library untranslated, unlike a PTZ command, so renumbering
    // KLampType would change what is sent.
    return command("factory test lamp err ", [lamp](void *h) { return DORC_FactoryTestLamp(h, int(lamp)); });
}

KRetError DORCDeviceImpl::factoryTestAlarmIn()
{
    return command("factory test alarm in err ", [](void *h) { return DORC_FactoryTestAlarmIn(h); });
}

KRetError DORCDeviceImpl::factoryTestAlarmOut()
{
    return command("factory test alarm out err ", [](void *h) { return DORC_FactoryTestAlarmOut(h); });
}

KRetError DORCDeviceImpl::factoryTestMultiSensor()
{
    return command("factory test multi sensor err ", [](void *h) { return DORC_FactoryTestMultiSensor(h); });
}

KRetError DORCDeviceImpl::getFactoryTestWifiSignal(KWifiData &data)
{
    QByteArray reply;
    const KRetError r = query("factory test wifi signal err ", reply,
                              [](void *h, char *b, int *n) { return DORC_FactoryTestWifiSignal(h, b, n); });
    if (r != KRET_OK)
        return r;
    // An empty reply reaches the parser too. Anything but 0 from it becomes KRET_PARSE_FAILED,
    // which lets callers tell an unreadable reply from a library refusal.
    const int parsed = KMessageParse::parseWifiData(reply.constData(), reply.size(), data);
    if (parsed != 0) {
        LOG_ERROR("(dodvipl) parse wifi data err %d", parsed);
        return KRET_PARSE_FAILED;
    }
    return KRET_OK;
}

// Same steps as the wifi signal: signal is not touched unless the query succeeded, and the
// parser's verdict decides the result.
KRetError DORCDeviceImpl::getFactoryTest4gSignal(K4GSignal &signal)
{
    QByteArray reply;
    const KRetError r = query("factory test 4g signal err ", reply,
                              [](void *h, char *b, int *n) { return DORC_FactoryTest4GSignal(h, b, n); });
    if (r != KRET_OK)
        return r;
    const int parsed = KMessageParse::parse4gSignal(reply.constData(), reply.size(), signal);
    if (parsed != 0) {
        LOG_ERROR("(dodvipl) parse 4g signal err %d", parsed);
        return KRET_PARSE_FAILED;
    }
    return KRET_OK;
}
