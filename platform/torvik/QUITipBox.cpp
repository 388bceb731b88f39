/*
 * Shows a short notice on top of other windows, with the remaining time in its title bar. setTip()
 * stores the plain title and starts the countdown; each tick rebuilds the shown title from it, and
 * the end of the countdown closes the box.
 */
#include "QUITipBox.h"

#include "QUICountdown.h"
#include "QUITitleBar.h"

#include <QLabel>
#include <QVariant>

QUITipBox::QUITipBox(QWidget *parent) : KFramelessDialog(parent)
{
    setObjectName(QStringLiteral("QUITipBox"));
    setAttribute(Qt::WA_StyledBackground);
    // The box must be created with new, and pointers to it go stale once it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    setFixedSize(320, 150);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("labInfo"));
    m_text->setProperty("form", QStringLiteral("context"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setMargin(12);

    m_titleBar = QUITitleBar::frame(this, m_text);

    m_countdown = new QUICountdown(this);
    connect(m_countdown, &QUICountdown::tick, this, &QUITipBox::updateTitle);
    connect(m_countdown, &QUICountdown::finished, this, &QWidget::close);
    connect(m_titleBar, &QUITitleBar::closeClicked, this, &QWidget::close);
}

void QUITipBox::setTip(const QString &title, const QString &text, int closeSec)
{
    m_title = title;
    m_text->setText(text);
    setWindowTitle(title);
    // updateTitle() reads both m_title and the countdown, so it runs after they are set.
    m_countdown->start(closeSec);
    updateTitle();
}

QString QUITipBox::text() const
{
    return m_text->text();
}

void QUITipBox::updateTitle()
{
    const int left = m_countdown->left();
    m_titleBar->setTitle(left > 0 ? tr("%1 (closes in %2 s)").arg(m_title).arg(left) : m_title);
}
