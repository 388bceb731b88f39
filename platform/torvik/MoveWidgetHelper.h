#pragma once
#include "torvik_export.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

// Lets the mouse drag a child widget. With inControl the widget stays inside
// the rectangle of `bounds`; with leftButton only the left button drags.
class TORVIK_EXPORT MoveWidgetHelper : public QObject
{
    Q_OBJECT
public:
    explicit MoveWidgetHelper(QObject *parent = nullptr);

    void setWidget(QWidget *widget, QWidget *bounds = nullptr);
    void setInControl(bool inControl);
    void setLeftButton(bool leftButton);

signals:
    // The widget's new position in its parent, after each drag step.
    void moved(const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPoint clamp(const QPoint &pos) const;

    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_bounds;
    bool m_inControl = false;
    bool m_leftButton = false;
    bool m_pressed = false;
    QPoint m_offset; // press point inside the widget
};
