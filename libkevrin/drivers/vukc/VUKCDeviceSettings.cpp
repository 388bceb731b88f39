// Settings, the device clock, pan/tilt/zoom, the SD card and the factory
// tests: one request and one answer each over the camera's session.
#include "VUKCDeviceImpl.h"

#include <string.h>

#include "KMessageParse.h"
#include "Logger.h"
#include "TypeHelper.h"
#include "vukc_api.h"

// Turns a setting, question or command into a library call on the camera's session, and the
// library's answer into a KRetError. Setters give setBody a builder and a sender; getters give
// query a request and then parse the reply; commands without a body call the library directly. The
// session comes from commandSession before anything is sent, and when there is none its refusal is
// returned. The one thing kept after a call is the progress function that formatStorageDisk
// stores.
LOGGING_CATEGORY("kevrin")

namespace {

// Size of the request and reply buffers, which live on the stack, and also the capacity that
// builders and the library are told. Buffer and capacity must change together.
constexpr int kBodySize = 4096;
// Every command of this kind goes to the camera's channel 0.
constexpr uint8_t kChannel = 0;

// The message code works on char and the library on uint8_t; this gives the same buffer under the
// other type, without a copy.
uint8_t *bytes(char *text) { return reinterpret_cast<uint8_t *>(text); }

} // namespace

// Shared path of the setters. The session is asked for first, so without one the builder does not
// run. A builder result below 1 is logged after buildText and nothing is sent; a result of 120
// makes send get the body with length 120. answered then makes the return value, with callText for
// its log. Both functions run before setBody returns, so they may capture the caller's arguments
// by reference.
template <class Build, class Send>
KRetError VUKCDeviceImpl::setBody(const char *buildText, const char *callText, Build build, Send send)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    // Zero-filled, so that the bytes behind the built text are zeros and not leftovers of the
    // stack.
    char body[kBodySize] = {};
    const int length = build(body, kBodySize);
    if (length < 1) {
        LOG_ERROR("(vkdvipl) %s%d", buildText, length);
        return KRET_BUILD_MSG_FAILED;
    }
    return answered(send(session, bytes(body), uint32_t(length)), callText);
}

// Shared path of the getters: runs one request and copies its answer into reply. On failure reply
// keeps its old value and the code from answered, or the session's refusal, is returned, so
// callers parse only after KRET_OK.
template <class Ask>
KRetError VUKCDeviceImpl::query(const char *callText, QByteArray &reply, Ask ask)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    char buf[kBodySize] = {};
    // Goes in as the capacity of buf and is read back afterwards as the size of the reply.
    uint32_t length = kBodySize;
    const KRetError r = answered(ask(session, bytes(buf), &length), callText);
    if (r != KRET_OK)
        return r;
    // The reported size is limited to the buffer: 5000 would give 4096 bytes instead of a read
    // past buf. QByteArray makes its own copy, which is needed because buf ends with this call.
    reply = QByteArray(buf, int(qMin<uint32_t>(length, kBodySize)));
    return KRET_OK;
}

// A reply that does not parse is answered with KRET_UNSUPPORTED, not with KRET_PARSE_FAILED as in
// the signal tests. Parsing goes into a local, so time changes only on success.
KRetError VUKCDeviceImpl::getDeviceTime(QDateTime &time)
{
    QByteArray reply;
    const KRetError r = query("get datetime err ", reply, [](void *s, uint8_t *b, uint32_t *n) {
        return vukc_get_datetime(s, kChannel, b, n);
    });
    if (r != KRET_OK)
        return r;
    QDateTime parsed;
    if (KMessageParse::parseDeviceTime(reply.constData(), reply.size(), parsed) != 0)
        return KRET_UNSUPPORTED;
    time = parsed;
    return KRET_OK;
}

// No time is passed in by the caller: buildSystemTime makes the whole body from just the buffer
// and its size.
KRetError VUKCDeviceImpl::syncDeviceTime()
{
    return setBody(
        "build system time err ", "set datetime err ",
        [](char *b, int n) { return KMessageParse::buildSystemTime(b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_datetime(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setVideoEncoder(const KVideoPara &para)
{
    // The builder captures para by reference, while the sender needs no capture, since kChannel is
    // a constant of the file. The other setters follow the same pattern.
    return setBody(
        "build video encoder err ", "set video err ",
        [&](char *b, int n) { return KMessageParse::buildVideoEncoder(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_video(s, kChannel, d, n); });
}

// Sent with the same vukc_set_video request as setVideoEncoder; what differs is the body that the
// builder writes.
KRetError VUKCDeviceImpl::setVideoQualityHigh(const KVideoQualityHigh &para)
{
    return setBody(
        "build video quality err ", "set video quality err ",
        [&](char *b, int n) { return KMessageParse::buildVideoQualityHigh(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_video(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setAudioEncoder(const KAudioPara &para)
{
    return setBody(
        "build audio encoder err ", "set audio err ",
        [&](char *b, int n) { return KMessageParse::buildAudio(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_audio(s, kChannel, d, n); });
}

// Cameras before V01.09.45 take the channel title in GBK.
KRetError VUKCDeviceImpl::setVideoOSD(const KOSDPara &para)
{
    // Found out before setBody runs, because the builder has to know the encoding while it writes
    // the title.
    const bool utf8Title = isVersionAtLeastV010945();
    return setBody(
        "build osd err ", "set video osd err ",
        [&](char *b, int n) { return KMessageParse::buildOSD(para, utf8Title, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_video_osd(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setQWT(const KQwtPara &para)
{
    return setBody(
        "build qwt err ", "set qwt err ", [&](char *b, int n) { return KMessageParse::buildQwt(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_qwt(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setLamp(const KLampPara &para)
{
    return setBody(
        "build lamp err ", "set lamp err ", [&](char *b, int n) { return KMessageParse::buildLamp(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_lamp(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setVideoColor(const KImagePara &para)
{
    return setBody(
        "vk build image err ", "set video color err ",
        [&](char *b, int n) { return KMessageParse::buildImage(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_video_color(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setDefaultUser(const KAccountPara &para)
{
    return setBody(
        "build user err ", "set default user err ",
        [&](char *b, int n) { return KMessageParse::buildUser(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_default_user(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setSystem(const KSystemPara &para)
{
    return setBody(
        "build system err ", "set system info err ",
        [&](char *b, int n) { return KMessageParse::buildSystem(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_system_info(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setSystemMaintenance(const KSystemMaintenance &para)
{
    return setBody(
        "build system maintain err ", "set auto maintain err ",
        [&](char *b, int n) { return KMessageParse::buildSystemMaintenance(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_auto_maintain(s, kChannel, d, n); });
}

KRetError VUKCDeviceImpl::setGB28181(const KGB28181Para &para)
{
    return setBody(
        "build gb28181 err ", "set gb28181 err ",
        [&](char *b, int n) { return KMessageParse::buildGB28181(para, b, n); },
        [](void *s, uint8_t *d, uint32_t n) { return vukc_set_gb28181(s, kChannel, d, n); });
}

// Goes to the caller's channel, unlike the settings above. Adding, deleting and calling a preset
// have library requests of their own that carry a body; the remaining commands that are sent go
// through vukc_ptz_control with a translated command and the speed. The speed has no effect on
// presets, and presetId none on movements.
KRetError VUKCDeviceImpl::ptzControl(int channel, KPtzCommand cmd, int speed, int presetId)
{
    // Values outside the command table would reach the camera as some
    // other command.
    if (cmd < KPTZ_STOP || cmd > KPTZ_DORC_ONLY) {
        LOG_ERROR("(vkdvipl) ptz ctrl cmd(%d) unknown", int(cmd));
        return KRET_INVALID_ARG;
    }
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    char body[kBodySize] = {};
    // Built ahead of the switch for whichever command was given, though just the three preset
    // cases send it.
    const int length = KMessageParse::buildPtzPreset(cmd, presetId, body, kBodySize);
    const uint8_t ch = uint8_t(channel);
    // A builder result of 0 or less becomes 0. Cast directly to uint32_t, -1 would turn into
    // 4294967295 and be taken for the length of the body.
    const uint32_t n = length > 0 ? uint32_t(length) : 0;
    int answer;
    switch (cmd) {
    case KPTZ_PRESET_ADD:
        answer = vukc_ptz_add_preset(session, ch, bytes(body), n);
        break;
    case KPTZ_PRESET_DEL:
        answer = vukc_ptz_delete_preset(session, ch, bytes(body), n);
        break;
    case KPTZ_PRESET_CALL:
        answer = vukc_ptz_call_preset(session, ch, bytes(body), n);
        break;
    // Accepted without a request to the camera. The session was still asked for above, so a camera
    // without one gives the refusal here too.
    case KPTZ_DORC_ONLY:
        return KRET_OK;
    default: {
        // Begins as stop, so that the camera is told to stop rather than to move if the
        // translation sets nothing.
        vuk_cmd_ptz_e command = VUK_CMD_PTZ_STOP;
        TypeHelper::transformVukcPtzCommand(cmd, command);
        answer = vukc_ptz_control(session, ch, command, speed);
        break;
    }
    }
    if (answer == VUK_OK)
        return KRET_OK;
    LOG_ERROR("(vkdvipl) ptz ctrl cmd(%d) err(%d)", int(cmd), answer);
    return KRET_LIB_ERROR;
}

// The parser's result is not looked at: the record is as the parser left it.
KRetError VUKCDeviceImpl::getStorageDiskInfo(KStorageDisk &disk)
{
    QByteArray reply;
    const KRetError r = query("get sd info err ", reply, [](void *s, uint8_t *b, uint32_t *n) {
        return vukc_get_storage_disk_info(s, kChannel, b, n);
    });
    // disk is touched only after a successful request, and the return value speaks of the request
    // alone.
    if (r == KRET_OK)
        KMessageParse::parseStorageDisk(reply.constData(), reply.size(), disk);
    return r;
}

// The progress values come later, on the library's thread, through the
// stored function.
KRetError VUKCDeviceImpl::formatStorageDisk(const KFormatProgressCallback &progress)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    // Stored ahead of the request, because progress may arrive on the library's thread before the
    // call below has returned. The function stays stored if the camera refuses.
    writeLocked(formatProgress, progress);
    return answered(vukc_format_storage_disk(session, kChannel), "fmt sd err ");
}

// The factory tests that reach the camera share this form: ask for the session, make one call to
// channel 0 and pass its answer on. refusal is read only when the session is null.
KRetError VUKCDeviceImpl::factoryTestMic()
{
    KRetError refusal;
    void *session = commandSession(refusal);
    return session ? answered(vukc_factory_test_mic(session, kChannel, 1), "factory test mic err ") : refusal;
}

KRetError VUKCDeviceImpl::factoryTestSpeaker()
{
    KRetError refusal;
    void *session = commandSession(refusal);
    return session ? answered(vukc_factory_test_speaker(session, kChannel), "factory test speaker err ") : refusal;
}

KRetError VUKCDeviceImpl::factoryTestIRCut(int night)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    return session ? answered(vukc_factory_test_ircut(session, kChannel, night), "factory test ircut err ") : refusal;
}

KRetError VUKCDeviceImpl::factoryTestLamp(KLampType lamp)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    // The lamp type is sent as its enum number, so renumbering KLampType would change which lamp
    // the library is asked for.
    return session ? answered(vukc_factory_test_lamp(session, kChannel, int(lamp)), "factory test lamp err ")
                   : refusal;
}

KRetError VUKCDeviceImpl::factoryTestAlarmIn() { return KRET_OK; }

KRetError VUKCDeviceImpl::factoryTestAlarmOut() { return KRET_OK; }

KRetError VUKCDeviceImpl::factoryTestMultiSensor()
{
    KRetError refusal;
    void *session = commandSession(refusal);
    return session ? answered(vukc_factory_test_switch_sensor(session, kChannel), "factory test switch sensor err ")
                   : refusal;
}

// The two kinds of failure stay apart: a failed request returns the code from query, an unreadable
// reply KRET_PARSE_FAILED. The parser writes straight into data, without a local in between as in
// getDeviceTime.
KRetError VUKCDeviceImpl::getFactoryTestWifiSignal(KWifiData &data)
{
    QByteArray reply;
    const KRetError r = query("get wifi strength err ", reply, [](void *s, uint8_t *b, uint32_t *n) {
        return vukc_get_wifi_strength(s, kChannel, b, n);
    });
    if (r != KRET_OK)
        return r;
    const int parsed = KMessageParse::parseWifiData(reply.constData(), reply.size(), data);
    if (parsed != 0) {
        LOG_ERROR("(vkdvipl) parse wifi data err %d", parsed);
        return KRET_PARSE_FAILED;
    }
    return KRET_OK;
}

// Takes the same steps as the wifi test, with the cellular request and its parser; a parser result
// other than 0 is a failure.
KRetError VUKCDeviceImpl::getFactoryTest4gSignal(K4GSignal &signal)
{
    QByteArray reply;
    const KRetError r = query("get cellular err ", reply, [](void *s, uint8_t *b, uint32_t *n) {
        return vukc_get_cellular_strength(s, kChannel, b, n);
    });
    if (r != KRET_OK)
        return r;
    const int parsed = KMessageParse::parse4gSignal(reply.constData(), reply.size(), signal);
    if (parsed != 0) {
        LOG_ERROR("(vkdvipl) parse cellular signal err %d", parsed);
        return KRET_PARSE_FAILED;
    }
    return KRET_OK;
}

// Only a reply that names the second model is a system information of this
// protocol; the parser's result is not looked at.
KRetError VUKCDeviceImpl::getSystemInfo(int channel, KDevSrchUserData &info)
{
    QByteArray reply;
    // The question goes to the caller's channel instead of kChannel, so the lambda has to capture
    // it.
    const uint8_t ch = uint8_t(channel);
    const KRetError r = query("get system info err ", reply, [ch](void *s, uint8_t *b, uint32_t *n) {
        return vukc_get_system_info(s, ch, b, n);
    });
    if (r != KRET_OK)
        return r;
    // A plain search in the raw bytes, made before parsing, so info stays untouched when the reply
    // is turned away.
    if (!reply.contains("DeviceModel2"))
        return KRET_UNSUPPORTED;
    KMessageParse::parseLanSearchData(reply.constData(), reply.size(), info);
    return KRET_OK;
}
