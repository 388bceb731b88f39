// Members that exist in one driver only: each asks which driver the device
// object is and, for another driver, answers its fixed value without a word.
#include "KNetDevice.h"

#include "DORCDeviceImpl.h"
#include "VUKCDeviceImpl.h"

namespace {

// The driver is found by the object's real type, not by the handle's stored protocol. A null
// device pointer also fails the cast and gets the fixed value. Result is taken from that value, so
// whatever the call returns is converted to its type. The call runs before this returns, which is
// why the lambdas below may capture their arguments by reference.
template <class Driver, class Result, class Call>
Result ifDriver(const QSharedPointer<DeviceAbstract> &device, Result otherwise, Call call)
{
    Driver *driver = dynamic_cast<Driver *>(device.data());
    return driver ? call(*driver) : otherwise;
}

} // namespace

KRetError KNetDevice::openStream(int channel, int stream, int timeout)
{
    return ifDriver<DORCDeviceImpl>(implementation, KRET_WRONG_DEVICE,
                                    [&](DORCDeviceImpl &d) { return d.openStream(channel, stream, timeout); });
}

// Written out by hand because a void result leaves ifDriver no value to return for the other
// drivers.
void KNetDevice::closeStream(int channel, int stream)
{
    if (DORCDeviceImpl *d = dynamic_cast<DORCDeviceImpl *>(implementation.data()))
        d->closeStream(channel, stream);
}

bool KNetDevice::isStreamOpenable(int channel, int stream)
{
    return ifDriver<DORCDeviceImpl>(implementation, false,
                                    [&](DORCDeviceImpl &d) { return d.isStreamOpenable(channel, stream); });
}

// For the other drivers the 1 is a constant that says nothing about the link: it comes back even
// when the camera is not logged in. The state of the login itself comes from getConnectStatus.
KChannelStatus KNetDevice::getStreamStatus(int channel, int stream)
{
    return ifDriver<DORCDeviceImpl>(implementation, KCS_CONNECTED,
                                    [&](DORCDeviceImpl &d) { return d.getStreamStatus(channel, stream); });
}

KRetError KNetDevice::resetConnectParam()
{
    return ifDriver<DORCDeviceImpl>(implementation, KRET_WRONG_DEVICE,
                                    [&](DORCDeviceImpl &d) { return d.resetConnectParam(); });
}

KRetError KNetDevice::resetStreamParam(int channel, int stream)
{
    return ifDriver<DORCDeviceImpl>(implementation, KRET_WRONG_DEVICE,
                                    [&](DORCDeviceImpl &d) { return d.resetStreamParam(channel, stream); });
}

KRetError KNetDevice::setMediaDataTimeout(int channel, int stream, int timeout)
{
    return ifDriver<DORCDeviceImpl>(implementation, KRET_WRONG_DEVICE, [&](DORCDeviceImpl &d) {
        return d.setMediaDataTimeout(channel, stream, timeout);
    });
}

// The vukp driver's members all answer a KRetError, 5 for other drivers.
#define K_VUKC_ONLY(call) \
    ifDriver<VUKCDeviceImpl>(implementation, KRET_WRONG_DEVICE, [&](VUKCDeviceImpl &d) { return d.call; })

KRetError KNetDevice::getSystemInfo(int channel, KDevSrchUserData &info)
{
    // The macro puts "d." before the call, so the name is looked up in the driver; without it the
    // member would call itself. On a 5 the reference arguments have not been touched, so info
    // still holds what the caller put there.
    return K_VUKC_ONLY(getSystemInfo(channel, info));
}

// With another driver the callback is neither kept nor called, and the 5 is the only sign of it.
KRetError KNetDevice::registerAlarmCallback(unsigned channel, const std::function<void(const KIPCAlarm &)> &callback)
{
    return K_VUKC_ONLY(registerAlarmCallback(channel, callback));
}

KRetError KNetDevice::vodQueryDay(unsigned channel, const VodQueryDay &query, QList<VodFragment> &fragments,
                                  int timeoutMs)
{
    // The commas stand inside the call's own parentheses, so the preprocessor still sees a single
    // macro argument.
    return K_VUKC_ONLY(vodQueryDay(channel, query, fragments, timeoutMs));
}

KRetError KNetDevice::vodQueryMonth(unsigned channel, const VodQueryMonth &query, int &days, int timeoutMs)
{
    return K_VUKC_ONLY(vodQueryMonth(channel, query, days, timeoutMs));
}

KRetError KNetDevice::vodStart(unsigned channel, const VodStartPara &para) { return K_VUKC_ONLY(vodStart(channel, para)); }
KRetError KNetDevice::vodStop(unsigned channel) { return K_VUKC_ONLY(vodStop(channel)); }
KRetError KNetDevice::vodPause(unsigned channel) { return K_VUKC_ONLY(vodPause(channel)); }
KRetError KNetDevice::vodResume(unsigned channel) { return K_VUKC_ONLY(vodResume(channel)); }
KRetError KNetDevice::vodSeek(unsigned channel, const QDateTime &time) { return K_VUKC_ONLY(vodSeek(channel, time)); }
KRetError KNetDevice::vodSetSpeed(unsigned channel, int speed) { return K_VUKC_ONLY(vodSetSpeed(channel, speed)); }

// Another driver's 5 comes back at once, without waiting timeoutMs and without writing to frame. A
// read loop has to end on it, or it would spin.
KRetError KNetDevice::vodReadFrame(unsigned channel, KFrameHeader *frame, int timeoutMs)
{
    return K_VUKC_ONLY(vodReadFrame(channel, frame, timeoutMs));
}

KRetError KNetDevice::vodDownloadStart(unsigned channel, const VodDownloadPara &para)
{
    return K_VUKC_ONLY(vodDownloadStart(channel, para));
}

KRetError KNetDevice::vodDownloadStop(unsigned channel) { return K_VUKC_ONLY(vodDownloadStop(channel)); }
// The description in sdp is meaningful only when the result is not 5; for another driver it stays
// as passed in.
KRetError KNetDevice::vodGetDownloadSdp(unsigned channel, VodSdp &sdp) { return K_VUKC_ONLY(vodGetDownloadSdp(channel, sdp)); }

KRetError KNetDevice::vodReadDLFrame(unsigned channel, KFrameHeader *frame, int timeoutMs)
{
    return K_VUKC_ONLY(vodReadDLFrame(channel, frame, timeoutMs));
}

#undef K_VUKC_ONLY
