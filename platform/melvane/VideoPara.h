#pragma once
// The two records a video widget is set up with: how it shows the picture
// (WidgetPara) and how it gets and decodes the stream (VideoPara). A caller
// takes the defaults from a widget, changes what it needs and sets them back.
#include <QColor>
#include <QString>

#include "Melvane.h"

struct MELVANE_EXPORT WidgetPara
{
    QColor backgroundColor = QColor(Qt::black);
    // The widget's own text, shown in the middle while it has no picture.
    QColor osdColor = QColor(Qt::white);
    int osdFontSize = 16;
    QString osdText;
    // Shown over the picture's top-right corner with the size and picture rate
    // when showStreamInfo is set.
    QString title;
    // 0 the picture at its own size; 1 and 2 the whole picture scaled to fit,
    // its aspect ratio kept, centred with bars of the background colour. The
    // picture is never stretched: a squashed picture hides lens faults.
    int scaleMode = 1;
    // 1 fast (nearest) scaling, 3 smooth (filtered) scaling.
    int scaleQuality = 1;
    bool showStreamInfo = true;
};

struct MELVANE_EXPORT VideoPara
{
    // "none" decodes in software; a hardware decoder's name ("dxva2", ...)
    // asks for one where the platform has it, else software decoding is used.
    QString decoder = QStringLiteral("none");
    // No frame for this long after pictures came: the stream counts as lost.
    int readTimeoutMs = 5000;
    // No picture this long after the play start: the stream counts as not opened.
    int openTimeoutMs = 3000;
    // Larger frames are dropped unread by the decoder.
    int maxFrameBytes = 8 * 1024 * 1024;
};
