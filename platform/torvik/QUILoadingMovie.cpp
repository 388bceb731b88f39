/*
 * Animates a busy indicator with a timer that advances a phase and asks for a repaint, from which
 * paintEvent() works out the whole ring afresh. The overlay starts and shows itself on
 * construction, and an event filter on the parent keeps it at the parent's size.
 */
#include "QUILoadingMovie.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QtMath>

QUILoadingMovie::QUILoadingMovie(int size, const QColor &color, int dots, int step, int intervalMs,
                                 bool modal, QWidget *parent)
    : QWidget(parent), m_size(qMax(16, size)), m_color(color), m_dots(qBound(3, dots, 60)),
      m_step(qMax(1, step))
{
    setObjectName(QStringLiteral("QUILoadingMovie"));
    // A modal overlay takes the mouse events itself; otherwise they pass to the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !modal);
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer = new QTimer(this);
    m_timer->setInterval(qMax(10, intervalMs));
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + m_step) % m_dots;
        update();
    });
    m_timer->start();
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    raise();
    show();
}

bool QUILoadingMovie::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void QUILoadingMovie::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c = rect().center();
    const qreal radius = m_size / 2.0;
    const qreal dot = qMax<qreal>(3, m_size / 8.0);
    for (int i = 0; i < m_dots; ++i) {
        // The head dot is full colour; the ones behind it fade out.
        const int age = (m_phase - i + m_dots) % m_dots;
        QColor col = m_color;
        // With 12 dots and phase 2, dot 2 has age 0 and alpha 1.0, while dot 3 has age 11 and
        // alpha about 0.22.
        col.setAlphaF(1.0 - 0.85 * age / m_dots);
        p.setBrush(col);
        // The quarter turn back puts dot 0 at the top; as y grows downwards, the ring runs
        // clockwise.
        const qreal a = 2 * M_PI * i / m_dots - M_PI / 2;
        const QPointF at(c.x() + (radius - dot) * qCos(a), c.y() + (radius - dot) * qSin(a));
        const qreal d = dot * (1.0 - 0.4 * age / m_dots);
        p.drawEllipse(at, d / 2, d / 2);
    }
}
