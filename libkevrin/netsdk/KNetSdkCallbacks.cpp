// The receivers of libvukc's and libdorc's callbacks: each finds the device
// its user data names in the registry and hands the report to it.
#include "KNetSdkImpl.h"

#include "KLogLatch.h"
#include "KMessageParse.h"
#include "Logger.h"
#include "ReceiverGate.h"
#include "TypeHelper.h"
#include "VukcDeviceEvents.h"

// Receives the two camera libraries' callbacks and routes them to device objects. Reports about a
// device go through deliver, which passes the init gate, looks the user data pointer up in the
// registry and runs the receiver's lambda on the device found; an unknown pointer ends in a
// warning. Media frames are converted to the station's own frame types on the way. Search answers
// pass the same gate but go to the SDK object without a look-up, and the init queries ask isInited
// directly.
LOGGING_CATEGORY("kevrin")

namespace {

// Playback, record queries and alarms exist only on devices of the camera
// protocol client.
VukcDeviceEvents *vukcEvents(DeviceAbstract &device, void *userdata)
{
    // Gives null when the device does not implement this interface. Callers test for that and drop
    // the report, which has been logged here.
    VukcDeviceEvents *events = dynamic_cast<VukcDeviceEvents *>(&device);
    if (!events)
        LOG_WARNING("(kntsdkipl) userdata=%p is no vk device", userdata);
    return events;
}

// Relies on the video types being numbered from 0 up to VUK_FRAME_VIDEO_VIDR. A type added within
// that range would be treated as video.
bool isVideo(uint32_t type) { return type <= VUK_FRAME_VIDEO_VIDR; }

// A second-protocol frame, converted, to the producer of the stream whose
// connection handle it came on.
template <class In, class Out>
void toProducer(DeviceAbstract &device, void *handle, In *frame, void *prvData, void (*convert)(const In &, Out &),
                void (DeviceAbstract::*produce)(void *, int, int, Out *))
{
    // Checked before the dereference below; the report ends here and the device is not told.
    if (!frame) {
        LOG_ERROR("(kntsdkipl) frame=%p, prv_data=%p, dev=%p", static_cast<void *>(frame), prvData, prvData);
        return;
    }
    // Lives on this call's stack, so the pointer given to the producer is valid until it returns.
    // The two -1 arguments stand where the other protocol passes channel and stream numbers; here
    // the handle identifies the stream.
    Out converted;
    convert(*frame, converted);
    (device.*produce)(handle, -1, -1, &converted);
}

} // namespace

// The strong reference taken by the look-up keeps the device alive until the
// report is handed over, even if its handle is destroyed meanwhile.
template <class Miss, class Act>
void KNetSdkImpl::deliver(void *key, Miss miss, Act act)
{
    KNetSdkImpl *sdk = Instance();
    // Has to be a named object: it stays in scope through the look-up and the hand-over, whereas a
    // temporary would end on this line. Without a pass the report is dropped silently.
    ReceiverGate::Pass pass(sdk->inited);
    if (!pass.passed())
        return;
    // The key is the raw user data pointer. It serves for the look-up and is not dereferenced
    // here, so a late report for a removed device ends in miss().
    const QSharedPointer<DeviceAbstract> device = sdk->findDevice(key);
    if (!device) {
        miss();
        return;
    }
    // The device is passed by reference and `device` owns it just for this scope, so act must not
    // keep the reference.
    act(*device);
}

void KNetSdkImpl::vukc_connect_status_callback(void *session, int status, void *userdata)
{
    deliver(
        userdata, [&] { LOG_WARNING("(kntsdkipl) userdata=%p (%d) not exist", userdata, status); },
        [&](DeviceAbstract &device) {
            // Only values of the library's code range are read as its codes.
            KChannelStatus state = KCS_FAILED;
            // A value outside the range, such as -1, skips the conversion and is still reported to
            // the device, as KCS_FAILED.
            if (status >= 0 && status <= VUK_ERR_UNKNOWN)
                TypeHelper::transformV2(static_cast<vuk_ret_code_e>(status), state);
            device.onConnectResult(session, state);
        });
}

void KNetSdkImpl::vukc_live_data_callback(void *session, uint8_t channel, uint8_t stream, vuk_frame_s *frame,
                                          void *userdata)
{
    deliver(
        userdata, [&] { LOG_WARNING("(kntsdkipl) userdata=%p not exist", userdata); },
        [&](DeviceAbstract &device) {
            // Tested after the look-up, so for an unknown device the warning about the user data
            // appears instead of this error.
            if (!frame) {
                LOG_ERROR("(kntsdkipl) frame=%p, userdata=%p, dev=%p", static_cast<void *>(frame), userdata, userdata);
                return;
            }
            // The stream description needs the camera-protocol interface, while audio and video
            // use methods of DeviceAbstract and need no cast. A frame of another type is dropped
            // without a log line.
            if (frame->type == VUK_FRAME_SDP) {
                if (VukcDeviceEvents *events = vukcEvents(device, userdata))
                    events->handleLiveSdp(channel, stream, frame->data, frame->length);
            } else if (frame->type == VUK_FRAME_AUDIO) {
                // Audio is handed on with its channel alone; the stream number is not passed. The
                // converted frame is a local that ends with this branch.
                KAudioFrame audio;
                TypeHelper::transformVukcAudioFrame(*frame, audio);
                device.onLiveAudioDataImpl(session, channel, &audio);
            } else if (isVideo(frame->type)) {
                KVideoFrame video;
                TypeHelper::transformVukcVideoFrame(*frame, video);
                device.onLiveVideoData(session, channel, stream, &video);
            }
        });
}

void KNetSdkImpl::vukc_vod_data_callback(void *, uint8_t channel, uint32_t vodId, vuk_frame_s *frame, void *userdata)
{
    deliver(
        userdata, [&] { LOG_WARNING("(kntsdkipl) userdata=%p not exist", userdata); },
        [&](DeviceAbstract &device) {
            // Cast once up front because every branch below reports through this interface,
            // including the one for a null frame.
            VukcDeviceEvents *events = vukcEvents(device, userdata);
            if (!events)
                return;
            // The library sends no frame for an empty message: the device
            // gets an empty video record.
            if (!frame) {
                KVideoFrame empty;
                events->handleVodVideoData(channel, vodId, &empty);
            } else if (frame->type == VUK_FRAME_SDP) {
                // vodId goes along with the description, audio and video alike, so the device can
                // tell which playback a frame belongs to.
                events->handleVodSdp(channel, vodId, frame->data, frame->length);
            } else if (frame->type == VUK_FRAME_AUDIO) {
                KAudioFrame audio;
                TypeHelper::transformVukcAudioFrame(*frame, audio);
                events->handleVodAudioData(channel, vodId, &audio);
            } else if (isVideo(frame->type)) {
                KVideoFrame video;
                TypeHelper::transformVukcVideoFrame(*frame, video);
                events->handleVodVideoData(channel, vodId, &video);
            }
        });
}

void KNetSdkImpl::vukc_vod_query_callback(void *, uint8_t channel, uint32_t requestId, uint8_t *data, uint32_t length,
                                          void *userdata)
{
    deliver(
        userdata, [&] { LOG_WARNING("(kntsdkipl) userdata=%p not exist", userdata); },
        [&](DeviceAbstract &device) {
            // The bytes go on unparsed and unchecked, so handleVodQuery itself has to cope with
            // null or empty data.
            if (VukcDeviceEvents *events = vukcEvents(device, userdata))
                events->handleVodQuery(channel, requestId, data, length);
        });
}

void KNetSdkImpl::vukc_alarm_callback(void *, uint8_t channel, uint8_t *data, uint32_t length, void *userdata)
{
    deliver(
        userdata, [&] { LOG_WARNING("(kntsdkipl) userdata=%p not exist", userdata); },
        [&](DeviceAbstract &device) {
            // As with record queries, the raw bytes and their length are passed on without a check
            // here.
            if (VukcDeviceEvents *events = vukcEvents(device, userdata))
                events->handleAlarm(channel, data, length);
        });
}

void KNetSdkImpl::vukc_disk_format_callback(void *session, int progress, void *userdata)
{
    // Works for any registered device because onFormatProgress belongs to DeviceAbstract. The
    // progress number is forwarded as the library gave it.
    deliver(
        userdata, [&] { LOG_WARNING("(kntsdkipl) userdata=%p not exist", userdata); },
        [&](DeviceAbstract &device) { device.onFormatProgress(session, progress); });
}

// A camera's reset key changes nothing on the station.
void KNetSdkImpl::isSdkInited(void *, int, void *) {}

void KNetSdkImpl::DORC_CONNECT_CALLBACK(void *handle, int state, void *prvData)
{
    deliver(
        prvData, [&] { LOG_WARNING("(kntsdkipl) prv_da=%p (%d) not exist", prvData, state); },
        [&](DeviceAbstract &device) {
            // Starts as failed so that the device gets a defined status. Unlike the other
            // library's receiver, this one passes the state to the converter without a range
            // check.
            KChannelStatus status = KCS_FAILED;
            TypeHelper::transform(state, status);
            device.onConnectResult(handle, status);
        });
}

void KNetSdkImpl::DORC_LIVE_VIDEO_CALLBACK(void *handle, dor_video_frame_s *frame, void *prvData)
{
    deliver(
        prvData, [&] { LOG_WARNING("(kntsdkipl) prv_data=%p not exist", prvData); },
        [&](DeviceAbstract &device) {
            // The frame types are deduced from the converter and the producer together, so both
            // must name the same converted type or the call does not compile. toProducer also
            // handles a null frame.
            toProducer(device, handle, frame, prvData, &TypeHelper::transformDorcVideoFrame,
                       &DeviceAbstract::onLiveVideoData);
        });
}

void KNetSdkImpl::DORC_LIVE_AUDIO_CALLBACK(void *handle, dor_audio_frame_s *frame, void *prvData)
{
    deliver(
        prvData, [&] { LOG_WARNING("(kntsdkipl) prv_data=%p not exist", prvData); },
        [&](DeviceAbstract &device) {
            // Goes to onLiveAudioData, whereas the other library's receiver calls
            // onLiveAudioDataImpl with a channel number.
            toProducer(device, handle, frame, prvData, &TypeHelper::transformDorcAudioFrame,
                       &DeviceAbstract::onLiveAudioData);
        });
}

void KNetSdkImpl::DORC_LIVE_ENCODE_CALLBACK(void *handle, const char *json, int length, void *prvData)
{
    deliver(
        prvData, [&] { LOG_WARNING("(kntsdkipl) prv_data=%p not exist", prvData); },
        [&](DeviceAbstract &device) {
            KVideoEncPara video;
            KAudioEncPara audio;
            int stream = -1;
            const KLogLatchScope latched(&device); // pushed by the camera at its own pace
            // A negative length is refused before the parser runs, which spares its own error
            // line. On failure the partly filled structures are discarded and the device is not
            // told of a change.
            if (length < 0 || KMessageParse::parseCodecInfo(json, length, video, audio, stream) == -1) {
                KLOG_ERROR_LATCHED(&device, "parse json err", "(kntsdkipl) parse json err");
                return;
            }
            // Also reached when the camera reports audio as off; `audio` then still holds its
            // default values. A stream of -1 means the message named none in the expected form.
            device.onCodecChanged(handle, video, audio, stream);
        });
}

void KNetSdkImpl::DORC_DISK_FORMAT_CALLBACK(void *handle, int progress, void *prvData)
{
    deliver(
        prvData, [&] { LOG_WARNING("(kntsdkipl) prv_data=%p not exist", prvData); },
        [&](DeviceAbstract &device) { device.onFormatProgress(handle, progress); });
}

// Answers with 1 or 0 and takes no gate pass, so it also replies while the SDK is not initialised.
int KNetSdkImpl::DORC_CHECK_INITED_CALLBACK() { return Instance()->isInited() ? 1 : 0; }

int KNetSdkImpl::DORC_SDK_INITED_CALLBACK() { return Instance()->isInited() ? 1 : 0; }

void KNetSdkImpl::DORC_LAN_SRV_CALLBACK(dor_lan_srv_e kind, char *json, int length, void *context, int contextLength)
{
    KNetSdkImpl *sdk = Instance();
    // Takes the gate pass itself because a search answer has no device to look up, so deliver does
    // not fit. Answers that arrive while the gate is closed are dropped.
    ReceiverGate::Pass pass(sdk->inited);
    if (pass.passed())
        sdk->handleDORCSerchCallback(kind, json, length, context, contextLength);
}

void KNetSdkImpl::vukc_sadp_search_callback(char *unused, char *json, unsigned length, unsigned char *context)
{
    KNetSdkImpl *sdk = Instance();
    // Same gate rule as for the other library's search; the pass is held until
    // handleVUKCSearchCallback has returned.
    ReceiverGate::Pass pass(sdk->inited);
    if (pass.passed())
        sdk->handleVUKCSearchCallback(unused, json, length, context);
}
