/*
 * Drags a widget by filtering its mouse events. The press stores the point grabbed inside the
 * widget; each move puts that point back under the pointer, lets clamp() correct the result, and
 * reports the position through moved(). The events that make up a drag are consumed here, so the
 * widget itself does not get them.
 */
#include "MoveWidgetHelper.h"

#include <QMouseEvent>
#include <QWidget>

MoveWidgetHelper::MoveWidgetHelper(QObject *parent) : QObject(parent)
{
}

void MoveWidgetHelper::setWidget(QWidget *widget, QWidget *bounds)
{
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = widget;
    m_bounds = bounds;
    if (m_widget)
        m_widget->installEventFilter(this);
}

void MoveWidgetHelper::setInControl(bool inControl)
{
    m_inControl = inControl;
}

void MoveWidgetHelper::setLeftButton(bool leftButton)
{
    m_leftButton = leftButton;
}

QPoint MoveWidgetHelper::clamp(const QPoint &pos) const
{
    QWidget *parent = m_widget->parentWidget();
    if (!m_inControl || !parent)
        return pos;
    // The bounds in the moved widget's parent coordinates; the parent itself
    // when no bounds were given.
    QRect area = parent->rect();
    if (m_bounds && m_bounds != parent)
        area = QRect(parent->mapFromGlobal(m_bounds->mapToGlobal(QPoint(0, 0))), m_bounds->size());
    // The last x at which the widget still fits: an area from 0 with a width of 800 gives 600 for
    // a widget 200 wide. If the widget is wider than the area, qMax makes the limit the left edge,
    // so the range given to qBound is never reversed.
    const int maxX = qMax(area.left(), area.left() + area.width() - m_widget->width());
    const int maxY = qMax(area.top(), area.top() + area.height() - m_widget->height());
    return QPoint(qBound(area.left(), pos.x(), maxX), qBound(area.top(), pos.y(), maxY));
}

bool MoveWidgetHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_leftButton && e->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        m_offset = e->pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed)
            break;
        QWidget *parent = m_widget->parentWidget();
        // The global position does not depend on where the widget is, which changes with each
        // step. A widget without a parent is placed in global coordinates.
        const QPoint inParent = parent ? parent->mapFromGlobal(e->globalPos()) : e->globalPos();
        const QPoint pos = clamp(inParent - m_offset);
        m_widget->move(pos);
        emit moved(pos);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_pressed)
            break;
        m_pressed = false;
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
