/*
 * Steers a camera's pan, tilt and zoom and handles its presets and home position through SOAP
 * requests. The public methods choose a request template, an operation name and the values for it,
 * and command posts the filled template and judges the reply. getPresets makes its own exchange,
 * since it needs the parsed records and not just a yes or no. The address and the request header
 * are taken from the device at each call, so the PTZ address must be known to the device before a
 * move is asked for.
 */
#include "OnvifPtz.h"
#include "OnvifDevice.h"
#include "OnvifExchange.h"
#include "OnvifNamespaces.h"
#include "OnvifQuery.h"

namespace {
constexpr int kTimeout = 1500;
constexpr int kPresetsTimeout = 3500;
} // namespace

// The device is also the QObject parent and deletes this object with itself.
OnvifPtz::OnvifPtz(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

// `values` fill the template by position, so their order must match it. `operation` is the bare
// name: "Stop" is confirmed by an element StopResponse.
bool OnvifPtz::command(const QString& templateName, const QString& operation, const QString& flag,
                       const QStringList& values)
{
    // Holds the tree of the reply, which answerHolds searches after the exchange, so it has to
    // outlive that call.
    OnvifQuery query;
    const OnvifAnswer answer = exchangeWith(device, device->ptzAddr,
                                            onvifTemplate(templateName, device->getHeader(), values), kTimeout,
                                            flag, query);
    // A SOAP fault or an answer without the response element is no success,
    // whatever the HTTP status said.
    return answer.checked && answer.parsed && answerHolds(query.document, operation + QStringLiteral("Response"));
}

// The relative and continuous kinds send either pan and tilt or zoom, never both: with x 0.5, y 0
// and z 0.3, only 0.5 and 0 go out. The absolute kind sends all three.
bool OnvifPtz::ptzControl(uchar type, const QString& profileToken, double x, double y, double z)
{
    // An exact comparison: a very small x or y already counts as pan or tilt, so callers pass a
    // true 0 to zoom.
    const bool zoomOnly = x == 0 && y == 0;
    const QString token = profileToken;
    switch (type) {
    case 1:
        return command(QStringLiteral("PtzAbsoluteMove"), QStringLiteral("AbsoluteMove"), QStringLiteral("云台绝对移动"),
                       {token, shortestNumber(x), shortestNumber(y), shortestNumber(z)});
    case 2:
        if (zoomOnly)
            return command(QStringLiteral("PtzRelativeMoveZoom"), QStringLiteral("RelativeMove"),
                           QStringLiteral("云台相对焦距"), {token, shortestNumber(z)});
        return command(QStringLiteral("PtzRelativeMove"), QStringLiteral("RelativeMove"), QStringLiteral("云台相对移动"),
                       {token, shortestNumber(x), shortestNumber(y)});
    case 3:
        if (zoomOnly)
            return command(QStringLiteral("PtzContinuousMoveZoom"), QStringLiteral("ContinuousMove"),
                           QStringLiteral("云台连续焦距"), {token, shortestNumber(z)});
        return command(QStringLiteral("PtzContinuousMove"), QStringLiteral("ContinuousMove"),
                       QStringLiteral("云台连续移动"), {token, shortestNumber(x), shortestNumber(y)});
    // Reached by 0 and by kinds above 3. The coordinates aren't used, so a wrong kind ends in a
    // stop and not in a move.
    default:
        return command(QStringLiteral("PtzStop"), QStringLiteral("Stop"), QStringLiteral("云台停止移动"), {token});
    }
}

// `presetToken` is used by kinds 0, 1 and 2, and `presetName` by kind 1 alone; the home kinds
// ignore both.
bool OnvifPtz::ptzPreset(uchar type, const QString& profileToken, const QString& presetToken,
                         const QString& presetName)
{
    switch (type) {
    case 0:
        return command(QStringLiteral("PtzGotoPreset"), QStringLiteral("GotoPreset"), QStringLiteral("调用预置位"),
                       {profileToken, presetToken});
    case 1:
        // Without a token the camera stores a new preset and chooses its token; with one, that
        // preset is replaced. Both templates carry the operation SetPreset, so the same response
        // element confirms them.
        if (presetToken.isEmpty())
            return command(QStringLiteral("PtzSetPreset"), QStringLiteral("SetPreset"), QStringLiteral("添加预置位"),
                           {profileToken, presetName});
        return command(QStringLiteral("PtzSetPreset2"), QStringLiteral("SetPreset"), QStringLiteral("添加预置位"),
                       {profileToken, presetToken, presetName});
    case 2:
        return command(QStringLiteral("PtzRemovePreset"), QStringLiteral("RemovePreset"), QStringLiteral("删除预置位"),
                       {profileToken, presetToken});
    case 3:
        return command(QStringLiteral("PtzGotoHomePosition"), QStringLiteral("GotoHomePosition"),
                       QStringLiteral("调用起始位"), {profileToken});
    case 4:
        return command(QStringLiteral("PtzSetHomePosition"), QStringLiteral("SetHomePosition"),
                       QStringLiteral("设置起始位"), {profileToken});
    default:
        // No request is defined for other kinds: a half-filled goto would move the camera somewhere unknown.
        return false;
    }
}

// An empty list stands for no address, a failed exchange and a camera without presets alike.
QList<OnvifPresetInfo> OnvifPtz::getPresets(const QString& profileToken)
{
    if (device->ptzAddr.isEmpty())
        return QList<OnvifPresetInfo>();
    OnvifQuery query;
    const OnvifAnswer answer =
        exchangeWith(device, device->ptzAddr,
                     onvifTemplate(QStringLiteral("PtzGetPresets"), device->getHeader(), {profileToken}),
                     kPresetsTimeout, QStringLiteral("获取预置位"), query, onvifns::kPtz);
    // There is no test for the response element here: a SOAP fault holds no Preset elements and so
    // gives an empty list as well.
    if (answer.checked && answer.parsed)
        return query.parsePresets();
    return QList<OnvifPresetInfo>();
}
