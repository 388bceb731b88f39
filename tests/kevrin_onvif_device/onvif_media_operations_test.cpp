// The media, PTZ, imaging, event and snapshot operations in the operation
// table: what is sent where, with which time-out, and what comes back; and
// what a camera whose service addresses are unknown gets (nothing).
#include "OnvifEvent.h"
#include "operation_support.h"

#include <QTimer>

namespace {

// Runs the media, imaging, PTZ, event and snapshot calls through the parameterised suites
// OperationTable and OperationTimeouts. The rows() table pairs a callable with the request
// expected for it, the service path, a time-out and the result as text. Because results are
// compared as text, small formatters flatten settings, sources, presets and the event state into
// one string, while ptz() and preset() build callables with their arguments bound in. Rows whose
// second field is false run without known service addresses and expect no request, time-out 0 and
// an empty or unchanged result.
const char* kMediaPath = "/onvif/media_service";
const char* kImagingPath = "/onvif/imaging_service";
const char* kPtzPath = "/onvif/ptz_service";
const char* kEventPath = "/onvif/event_service";
const QString kProfile = QStringLiteral("Profile_1");

QString num(double v)
{
    return QString::number(v, 'g', 17);
}

QString describe(const OnvifImageSetting& s)
{
    // Twelve values go in by two arg() calls. The first fills %1 to %9 in one pass; the second
    // takes the lowest markers left, %10 to %12, so the sharpness values must stay last.
    return QStringLiteral("%1 %2..%3 %4 %5..%6 %7 %8..%9 %10 %11..%12")
        .arg(num(s.brightness), num(s.brightnessMin), num(s.brightnessMax), num(s.colorSaturation),
             num(s.colorSaturationMin), num(s.colorSaturationMax), num(s.contrast), num(s.contrastMin),
             num(s.contrastMax))
        .arg(num(s.sharpness), num(s.sharpnessMin), num(s.sharpnessMax));
}

OnvifImageSetting startSetting()
{
    OnvifImageSetting s;
    // Only the maxima are set, which makes writes visible: getImageOption has to replace the
    // ranges and leave the values at 0, while getImageSetting has to fill the values and leave
    // 0..255 alone.
    s.brightnessMax = s.colorSaturationMax = s.contrastMax = s.sharpnessMax = 255;
    return s;
}

QString sources(OnvifDevice& d)
{
    QStringList out;
    // join() binds before <<, so each source adds a single string of eight fields parted by '|'.
    // An empty source list gives an empty string, which the row without a media address expects.
    for (const OnvifVideoSource& s : d.getVideoSources())
        out << QStringList{s.token,         num(s.framerate),       QString::number(s.width),
                           QString::number(s.height), num(s.brightness), num(s.colorSaturation),
                           num(s.contrast),  num(s.sharpness)}
                   .join(QLatin1Char('|'));
    return out.join(QLatin1Char(','));
}

QString presets(OnvifDevice& d)
{
    QStringList out;
    // Presets are parted by ';' because the coordinates already use commas:
    // "1:door:0.25,-0.5,0.75;2:gate:0,0,0". Passing all five strings to one arg() call keeps a '%'
    // in a preset name from being taken for a marker.
    for (const OnvifPresetInfo& p : d.getPresets(kProfile))
        out << QStringLiteral("%1:%2:%3,%4,%5").arg(p.token, p.name, num(p.x), num(p.y), num(p.z));
    return out.join(QLatin1Char(';'));
}

QString eventRow(OnvifDevice& d)
{
    // The subscription call has to come first, since the timer's state is read as its
    // after-effect.
    const QString addr = d.getEvent();
    // Reaches the timer through the object tree, so it depends on the device having an OnvifEvent
    // descendant and on the object name "renewTimer". A timer that isn't found counts as not
    // renewing.
    QTimer* renew = d.findChild<OnvifEvent*>()->findChild<QTimer*>(QStringLiteral("renewTimer"));
    // With an empty address the text starts with the blank, hence the expected " renewing=true" in
    // the row without an event address: the timer has to run even though nothing was subscribed.
    return QStringLiteral("%1 renewing=%2").arg(addr, yes(renew && renew->isActive()));
}

using Call = std::function<QString(OnvifDevice&, OnvifBase&, OnvifOther&)>;

Call ptz(uchar kind, double x, double y, double z)
{
    // Captures by value because the callable lives on in the static table after this function's
    // parameters are gone. In the rows, kind 1 expects an absolute, 2 a relative and 3 a
    // continuous move, while 0 and 7 both expect Stop. Kinds 2 and 3 expect the zoom-only request
    // when x and y are both 0.
    return [=](OnvifDevice& d, OnvifBase&, OnvifOther&) { return yes(d.ptzControl(kind, kProfile, x, y, z)); };
}

Call preset(uchar kind, const QString& token, const QString& name)
{
    // [=] copies the strings behind the references, which matters as the table passes temporaries.
    // Kinds 0 to 4 expect goto, set, remove, goto home and set home; 5 expects no request and
    // false. Setting with a token expects a different request body from setting by name alone.
    return [=](OnvifDevice& d, OnvifBase&, OnvifOther&) { return yes(d.ptzPreset(kind, kProfile, token, name)); };
}

const std::vector<OperationRow>& rows()
{
    // Built once, on the first call, and shared by both suites below. Fields are positional, so a
    // new row must keep their order.
    static const std::vector<OperationRow> table = {
        {"getVideoSources", true, [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return sources(d); },
         {"GetVideoSources"}, {"GetVideoSources"}, kMediaPath, true, 1500,
         "VideoSource_1|25|1920|1080|50|45.5|60|12,VideoSource_2|12.5|640|360|0|0|0|0"},
        {"getImageOption", true,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) {
             OnvifImageSetting s = startSetting();
             d.getImageOption(QStringLiteral("VideoSource_1"), s);
             return describe(s);
         },
         {"GetOptions"}, {"GetOptions"}, kImagingPath, true, 1500, "0 1..100 0 2..99 0 3..98 0 0..15"},
        {"getImageSetting", true,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) {
             OnvifImageSetting s = startSetting();
             d.getImageSetting(QStringLiteral("VideoSource_1"), s);
             return describe(s);
         },
         {"GetImagingSettings"}, {"GetImagingSettings"}, kImagingPath, true, 1500,
         "50 0..255 45.5 0..255 60 0..255 12 0..255"},
        {"getPresets", true, [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return presets(d); }, {"GetPresets"},
         {"PtzGetPresets"}, kPtzPath, true, 3500, "1:door:0.25,-0.5,0.75;2:gate:0,0,0"},
        {"ptzAbsolute", true, ptz(1, 0.1234567, -1e-07, 1), {"AbsoluteMove"}, {"PtzAbsoluteMove"}, kPtzPath, true,
         1500, "true"},
        {"ptzRelativeZoomOnly", true, ptz(2, 0, 0, -0.25), {"RelativeMove"}, {"PtzRelativeMoveZoom"}, kPtzPath,
         true, 1500, "true"},
        {"ptzRelativePanTilt", true, ptz(2, 0.5, 0, 0.3), {"RelativeMove"}, {"PtzRelativeMove"}, kPtzPath, true,
         1500, "true"},
        {"ptzContinuousZoomOnly", true, ptz(3, 0, 0, 0.5), {"ContinuousMove"}, {"PtzContinuousMoveZoom"},
         kPtzPath, true, 1500, "true"},
        {"ptzContinuousPanTilt", true, ptz(3, -0.1, 0.2, 0.9), {"ContinuousMove"}, {"PtzContinuousMove"}, kPtzPath,
         true, 1500, "true"},
        {"ptzStopKind0", true, ptz(0, 0.5, 0.5, 0.5), {"Stop"}, {"PtzStop"}, kPtzPath, true, 1500, "true"},
        {"ptzStopKind7", true, ptz(7, 0, 0, 0), {"Stop"}, {"PtzStop"}, kPtzPath, true, 1500, "true"},
        {"presetGoto", true, preset(0, QStringLiteral("2"), QString()), {"GotoPreset"}, {"PtzGotoPreset"},
         kPtzPath, true, 1500, "true"},
        {"presetSetByName", true, preset(1, QString(), QStringLiteral("door & gate")), {"SetPreset"},
         {"PtzSetPreset"}, kPtzPath, true, 1500, "true"},
        {"presetSetWithToken", true, preset(1, QStringLiteral("3"), QStringLiteral("gate")), {"SetPreset"},
         {"PtzSetPreset2"}, kPtzPath, true, 1500, "true"},
        {"presetRemove", true, preset(2, QStringLiteral("2"), QString()), {"RemovePreset"}, {"PtzRemovePreset"},
         kPtzPath, true, 1500, "true"},
        {"presetGotoHome", true, preset(3, QString(), QString()), {"GotoHomePosition"}, {"PtzGotoHomePosition"},
         kPtzPath, true, 1500, "true"},
        {"presetSetHome", true, preset(4, QString(), QString()), {"SetHomePosition"}, {"PtzSetHomePosition"},
         kPtzPath, true, 1500, "true"},
        {"presetKind5SendsNothing", true, preset(5, QStringLiteral("2"), QStringLiteral("x")), {}, {}, kPtzPath,
         true, 0, "false"},
        {"getSnapshotUri", true,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return d.getSnapshotUri(kProfile); }, {"GetSnapshotUri"},
         {"GetSnapshotUri"}, kMediaPath, true, 1500, "{base}/snapshot.jpg"},
        {"getEvent", true, [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return eventRow(d); },
         {"CreatePullPointSubscription"}, {"CreatePullPointSubscription"}, kEventPath, true, 2000,
         "{base}/onvif/pullpoint?sub=1&k=2 renewing=true"},
        // Before any services exchange the addresses are unknown.
        {"noMediaAddrVideoSources", false, [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return sources(d); }, {},
         {}, kMediaPath, true, 0, ""},
        {"noImagingAddrImageSetting", false,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) {
             OnvifImageSetting s = startSetting();
             // Both calls work on the same setting, so a write by either one would alter the
             // expected starting text.
             d.getImageOption(QStringLiteral("VideoSource_1"), s);
             d.getImageSetting(QStringLiteral("VideoSource_1"), s);
             return describe(s);
         },
         {}, {}, kImagingPath, true, 0, "0 0..255 0 0..255 0 0..255 0 0..255"},
        {"noPtzAddrPresets", false, [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return presets(d); }, {}, {},
         kPtzPath, true, 0, ""},
        {"noPtzAddrControl", false, ptz(1, 0.5, 0.5, 0.5), {}, {}, kPtzPath, true, 0, "false"},
        {"noPtzAddrPreset", false, preset(0, QStringLiteral("2"), QString()), {}, {}, kPtzPath, true, 0, "false"},
        {"noMediaAddrSnapshotUri", false,
         [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return d.getSnapshotUri(kProfile); }, {}, {}, kMediaPath,
         true, 0, ""},
        {"noEventAddrEvent", false, [](OnvifDevice& d, OnvifBase&, OnvifOther&) { return eventRow(d); }, {}, {},
         kEventPath, true, 0, " renewing=true"},
    };
    return table;
}

} // namespace

// GoogleTest needs parameter names that are unique within a suite and made of letters, digits and
// underscores, so row names should keep to that.
INSTANTIATE_TEST_SUITE_P(Media, OperationTable, ::testing::ValuesIn(rows()), rowName);
INSTANTIATE_TEST_SUITE_P(Media, OperationTimeouts, ::testing::ValuesIn(singleRequestRows(rows())), rowName);
