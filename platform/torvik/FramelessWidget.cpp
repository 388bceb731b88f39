/*
 * Watches a form and its title bar through one event filter and moves or resizes the form from
 * their mouse events. Title bar events are tried first, then the form's own. Either drag runs in
 * three steps: the press records where it began, each move computes the new position or geometry
 * from that record, and the release ends it. Neither starts while the form is maximized or full
 * screen.
 */
#include "FramelessWidget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

FramelessWidget::FramelessWidget(QObject *parent) : QObject(parent)
{
}

void FramelessWidget::setWidget(QWidget *widget)
{
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = widget;
    if (m_widget) {
        m_widget->setMouseTracking(true);
        // WA_Hover makes Qt send the HoverMove events from which the edge cursor is chosen while
        // no button is held.
        m_widget->setAttribute(Qt::WA_Hover, true);
        m_widget->installEventFilter(this);
    }
}

void FramelessWidget::setTitleBar(QWidget *titleBar)
{
    if (m_titleBar)
        m_titleBar->removeEventFilter(this);
    m_titleBar = titleBar;
    if (m_titleBar)
        m_titleBar->installEventFilter(this);
}

void FramelessWidget::setResizeEnable(bool enable)
{
    m_resizeEnable = enable;
    // A resize cursor may still be showing, and no later hover would clear it, since
    // handleWidget() returns early once resizing is off.
    if (!enable && m_widget)
        m_widget->unsetCursor();
}

void FramelessWidget::setPadding(int padding)
{
    // Kept at one pixel or more, so a zero or negative value cannot remove the edge band.
    m_padding = qMax(1, padding);
}

bool FramelessWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (m_titleBar && watched == m_titleBar && handleTitleBar(event))
        return true;
    if (m_widget && watched == m_widget)
        return handleWidget(event);
    return QObject::eventFilter(watched, event);
}

bool FramelessWidget::handleTitleBar(QEvent *event)
{
    if (!m_widget || m_widget->isMaximized() || m_widget->isFullScreen())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        m_moving = true;
        // A press at global (130, 110) on a form whose frame starts at (100, 100) stores (30, 10);
        // a move to (150, 120) then puts the form at (120, 110).
        m_moveOffset = e->globalPos() - m_widget->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_moving || !(e->buttons() & Qt::LeftButton))
            return false;
        m_widget->move(e->globalPos() - m_moveOffset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_moving)
            return false;
        m_moving = false;
        return true;
    default:
        return false;
    }
}

// Returns the touched edges as bits, two of them in a corner. With a padding of 4 and a width of
// 200, x below 4 is Left and x from 196 is Right; on a form too small for both bands, Left and Top
// win.
int FramelessWidget::edgeAt(const QPoint &pos) const
{
    const QRect r = m_widget->rect();
    int edges = None;
    if (pos.x() < m_padding)
        edges |= Left;
    else if (pos.x() >= r.width() - m_padding)
        edges |= Right;
    if (pos.y() < m_padding)
        edges |= Top;
    else if (pos.y() >= r.height() - m_padding)
        edges |= Bottom;
    return edges;
}

void FramelessWidget::updateCursor(int edges)
{
    // Corners are tested before single sides, because a corner's bits would also match the side
    // tests below. Opposite corners share a diagonal cursor.
    if ((edges & Left && edges & Top) || (edges & Right && edges & Bottom))
        m_widget->setCursor(Qt::SizeFDiagCursor);
    else if ((edges & Right && edges & Top) || (edges & Left && edges & Bottom))
        m_widget->setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Left | Right))
        m_widget->setCursor(Qt::SizeHorCursor);
    else if (edges & (Top | Bottom))
        m_widget->setCursor(Qt::SizeVerCursor);
    else
        m_widget->unsetCursor();
}

bool FramelessWidget::handleWidget(QEvent *event)
{
    if (!m_resizeEnable || m_widget->isMaximized() || m_widget->isFullScreen())
        return false;
    switch (event->type()) {
    case QEvent::HoverMove:
        // During a resize the cursor of the grabbed edge is kept, wherever the pointer is.
        if (m_resizeEdges == None)
            updateCursor(edgeAt(static_cast<QHoverEvent *>(event)->pos()));
        return false;
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        const int edges = edgeAt(e->pos());
        if (e->button() != Qt::LeftButton || edges == None)
            return false;
        m_resizeEdges = edges;
        m_pressGlobal = e->globalPos();
        m_pressGeometry = m_widget->geometry();
        return true;
    }
    case QEvent::MouseMove: {
        if (m_resizeEdges == None)
            return false;
        auto *e = static_cast<QMouseEvent *>(event);
        const QPoint d = e->globalPos() - m_pressGlobal;
        // Starts from the geometry at the press, not the current one, so steps do not add up and
        // moving the pointer back restores the old size.
        QRect g = m_pressGeometry;
        const QSize min = m_widget->minimumSizeHint().expandedTo(m_widget->minimumSize());
        // The dragged side stops before it gets too close to the opposite one, which stays put.
        // With left 100, right 299 and a minimum width of 80, the left side goes no further than
        // 219.
        if (m_resizeEdges & Left)
            g.setLeft(qMin(g.left() + d.x(), g.right() - min.width()));
        if (m_resizeEdges & Right)
            g.setRight(qMax(g.right() + d.x(), g.left() + min.width()));
        if (m_resizeEdges & Top)
            g.setTop(qMin(g.top() + d.y(), g.bottom() - min.height()));
        if (m_resizeEdges & Bottom)
            g.setBottom(qMax(g.bottom() + d.y(), g.top() + min.height()));
        m_widget->setGeometry(g);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_resizeEdges == None)
            return false;
        m_resizeEdges = None;
        return true;
    case QEvent::Leave:
        // A fast drag can take the pointer off the form; the resize goes on and keeps its cursor.
        if (m_resizeEdges == None)
            m_widget->unsetCursor();
        return false;
    default:
        return false;
    }
}
