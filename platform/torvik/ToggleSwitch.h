#pragma once
#include "torvik_export.h"

#include <QCheckBox>
#include <QColor>

// An on/off switch: a check box drawn as a track with a sliding knob. It is
// used through the check state and stateChanged(int) (0 off, 2 on); a click
// anywhere on it toggles. Colours are properties, so the style sheet can set
// them (qproperty-onColor and the others).
class TORVIK_EXPORT ToggleSwitch : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(QColor onColor READ onColor WRITE setOnColor)
    Q_PROPERTY(QColor offColor READ offColor WRITE setOffColor)
    Q_PROPERTY(QColor knobColor READ knobColor WRITE setKnobColor)
    Q_PROPERTY(QColor disabledColor READ disabledColor WRITE setDisabledColor)
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QColor onColor() const { return m_on; }
    void setOnColor(const QColor &c);
    QColor offColor() const { return m_off; }
    void setOffColor(const QColor &c);
    QColor knobColor() const { return m_knob; }
    void setKnobColor(const QColor &c);
    QColor disabledColor() const { return m_disabled; }
    void setDisabledColor(const QColor &c);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QColor m_on{0x1f, 0x8f, 0xe5};
    QColor m_off{0x3c, 0x4a, 0x5e};
    QColor m_knob{0xff, 0xff, 0xff};
    QColor m_disabled{0x55, 0x55, 0x55};
};
