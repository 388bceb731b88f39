/*
 * Paints a check box as a switch, leaving state, toggling and signals to QCheckBox. Each colour
 * setter asks for a repaint, and paintEvent() derives the geometry from the current size.
 */
#include "ToggleSwitch.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget *parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setTristate(false);
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(50, 24);
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return QSize(40, 20);
}

void ToggleSwitch::setOnColor(const QColor &c)
{
    m_on = c;
    update();
}

void ToggleSwitch::setOffColor(const QColor &c)
{
    m_off = c;
    update();
}

void ToggleSwitch::setKnobColor(const QColor &c)
{
    m_knob = c;
    update();
}

void ToggleSwitch::setDisabledColor(const QColor &c)
{
    m_disabled = c;
    update();
}

// QCheckBox would accept clicks only on its usual indicator and label, which are not what is drawn
// here.
bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // A track of the widget's height-limited size, left-aligned and centred vertically.
    const int h = qMin(height(), width() / 2);
    // At 50x24, h is 24 and the track spans x 0.5 to 47.5 with height 23. The half pixel inset
    // keeps the smoothed edge inside the widget.
    const QRectF track(0.5, (height() - h) / 2.0 + 0.5, qMin(width(), h * 2) - 1.0, h - 1.0);
    const bool on = isChecked();
    p.setBrush(!isEnabled() ? m_disabled : (on ? m_on : m_off));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const qreal margin = 3;
    const qreal d = track.height() - 2 * margin;
    // For that track the knob is 17 wide and starts at 3.5 when off and 27.5 when on.
    const qreal x = on ? track.right() - margin - d : track.left() + margin;
    p.setBrush(m_knob);
    p.drawEllipse(QRectF(x, track.top() + margin, d, d));
}
