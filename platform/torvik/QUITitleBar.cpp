/*
 * Provides the title bar widget and the helper that fits it to a window. The bar only reports a
 * click on its close button through closeClicked; the window that owns it decides what closing
 * means. Moving the window is left to a FramelessWidget, which frame() ties to both the window and
 * the bar.
 */
#include "QUITitleBar.h"

#include <QVariant>
#include "FramelessWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

QUITitleBar::QUITitleBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widgetTitle"));
    setProperty("form", QStringLiteral("titleBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(32);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("labIco"));
    m_icon->setFixedSize(24, 24);
    m_icon->hide();

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("labTitle"));
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("btnMenu_Close"));
    // Without focus, the button stays out of the tab order and a click leaves the keyboard focus
    // where it was.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setFixedSize(32, 32);
    m_close->setFlat(true);
    m_close->setIcon(closeIcon(QColor(0xb1, 0xb1, 0xb1)));
    m_close->setIconSize(QSize(12, 12));
    m_close->setToolTip(tr("Close"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_icon);
    row->addWidget(m_title, 1);
    row->addWidget(m_close);

    connect(m_close, &QPushButton::clicked, this, &QUITitleBar::closeClicked);
}

void QUITitleBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString QUITitleBar::title() const
{
    return m_title->text();
}

void QUITitleBar::setIcon(const QPixmap &icon)
{
    m_icon->setPixmap(icon.scaled(m_icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // A null pixmap hides the label, so the title moves left into its place.
    m_icon->setVisible(!icon.isNull());
}

QIcon QUITitleBar::closeIcon(const QColor &color)
{
    // The cross is drawn on 24 pixels, twice the 12 at which the title bar shows it.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(19, 19));
    p.drawLine(QPointF(19, 5), QPointF(5, 19));
    return QIcon(pm);
}

// The window must not have a layout yet, because this installs one. The bar and the
// FramelessWidget are children of the window and are deleted with it; adding the body to the
// layout makes it a child as well.
QUITitleBar *QUITitleBar::frame(QWidget *window, QWidget *body)
{
    auto *bar = new QUITitleBar(window);
    auto *frameless = new FramelessWidget(window);
    frameless->setWidget(window);
    frameless->setTitleBar(bar);
    frameless->setResizeEnable(false);

    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addWidget(bar);
    // The body takes all spare height, as the bar is fixed at 32 pixels.
    outer->addWidget(body, 1);
    return bar;
}
