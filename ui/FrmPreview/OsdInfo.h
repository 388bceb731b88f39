#pragma once
// One item drawn over the live preview: a text, a date/time or an image.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

struct OsdInfo
{
    QString name;         // key of setOsd and removeOsd
    bool visible = true;
    int fontSize = 12;    // pixels
    QString text;         // format 0
    QColor color;
    QImage image;         // format 4; its size also places positions 1 to 4
    QPoint point;         // position 255
    int format = 0;       // 0 text, 1 date, 2 time, 3 date and time, 4 image
    int position = 0;     // 0 top left, 1 bottom left, 2 top right, 3 bottom right, 4 centre, 255 point
};
