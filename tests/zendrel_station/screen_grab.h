#pragma once
// What the operator sees: the X server's screen grabbed by ffmpeg (x11grab),
// not a widget's own rendering, and the recording the farm cameras stream as
// ffmpeg decodes it on its own, to hold the picture on screen against.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace stationtest {

// The recording: 320x240 (4:3), 100 frames.
constexpr int kRecWidth = 320, kRecHeight = 240;
// Mean difference, in grey levels of 255, between the shown picture and the
// closest frame of the recording: scaling twice and colour conversion.
constexpr double kSameFrame = 12.0;

// Every frame of the recording, grey, kRecWidth x kRecHeight bytes each.
std::vector<QByteArray> recordingFrames();
// The recording's first frame in colour.
QImage recordingFrame();

// A grey image of kRecWidth x kRecHeight as the bytes recordingFrames gives.
QByteArray greyBytes(const QImage &grey);
double meanDifference(const QByteArray &a, const QByteArray &b);
double closestFrame(const QByteArray &grey, const std::vector<QByteArray> &frames);

// The whole screen as the X server holds it; null when ffmpeg failed. The
// event loop runs meanwhile, so the station keeps painting.
QImage grabScreen();

// The part of the shown picture at rect of a grab, scaled to the recording's
// size, grey.
QByteArray pictureAt(const QImage &grab, const QRect &rect);
// Where a picture of the recording's shape shows when fitted whole into area.
QRect fittedRect(const QRect &area);

// The test chart's circle in area of a grab (its centre is the area's): the
// width over the height of the ellipse fitted to its left and right edges;
// 0 when too few edge points were found.
double circleWidthOverHeight(const QImage &grab, const QRect &area);

// Mean grey level of a rectangle of a grab.
double meanGrey(const QImage &grab, const QRect &rect);

// A file in the build tree's screenshot folder.
QString shotPath(const QString &name);

} // namespace stationtest
