/*
 * Builds a modal dialog whose widgets all exist from construction, with the kind deciding the icon
 * and whether Cancel is shown. setMessage() fills it and starts the countdown, whose ticks rewrite
 * the OK caption. Each way out ends in accept() or reject(), so a caller reads the answer from the
 * dialog result.
 */
#include "QUIMessageBox.h"

#include "QUICountdown.h"
#include "QUITitleBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

QUIMessageBox::QUIMessageBox(Kind kind, QWidget *parent) : KFramelessDialog(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("QUIMessageBox"));
    setAttribute(Qt::WA_StyledBackground);
    setModal(true);
    setMinimumWidth(360);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("widgetMain"));
    body->setProperty("form", QStringLiteral("context"));
    body->setAttribute(Qt::WA_StyledBackground);

    m_icon = new QLabel(body);
    m_icon->setObjectName(QStringLiteral("labIcoMain"));
    m_icon->setFixedSize(40, 40);
    m_icon->setPixmap(kindIcon(kind, 40));

    m_text = new QLabel(body);
    m_text->setObjectName(QStringLiteral("labInfo"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setMinimumHeight(40);

    m_ok = new QPushButton(tr("OK"), body);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setMinimumSize(80, 28);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), body);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setMinimumSize(80, 28);
    // Cancel is created for every kind, so the layout and connections below need no special case;
    // a hidden widget takes no room in the layout.
    m_cancel->setVisible(kind == Question);
    if (kind == Question)
        m_ok->setProperty("class", QStringLiteral("important"));

    auto *message = new QHBoxLayout;
    message->setSpacing(14);
    message->addWidget(m_icon, 0, Qt::AlignTop);
    message->addWidget(m_text, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 18, 20, 14);
    bodyLayout->setSpacing(16);
    bodyLayout->addLayout(message, 1);
    bodyLayout->addLayout(buttons);

    // frame() installs the dialog's own layout, so the constructor sets one only on the body.
    m_titleBar = QUITitleBar::frame(this, body);

    m_countdown = new QUICountdown(this);
    connect(m_countdown, &QUICountdown::tick, this, &QUIMessageBox::updateOkText);
    // Running out of time counts as a refusal, just like Cancel and the close button, so an
    // unanswered question is not taken as accepted.
    connect(m_countdown, &QUICountdown::finished, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_titleBar, &QUITitleBar::closeClicked, this, &QDialog::reject);
}

void QUIMessageBox::setMessage(const QString &title, const QString &text, int closeSec)
{
    m_titleBar->setTitle(title);
    setWindowTitle(title);
    m_text->setText(text);
    // The countdown starts before updateOkText(), which reads the seconds left from it.
    // adjustSize() comes last because both the text and the longer OK caption affect the size.
    m_countdown->start(closeSec);
    updateOkText();
    adjustSize();
}

QString QUIMessageBox::text() const
{
    return m_text->text();
}

void QUIMessageBox::updateOkText()
{
    const int left = m_countdown->left();
    // With 5 seconds left the caption is "OK (5 s)"; at zero or below it is the plain "OK".
    m_ok->setText(left > 0 ? tr("OK (%1 s)").arg(left) : tr("OK"));
}

const char *QUIMessageBox::kindName(Kind kind)
{
    switch (kind) {
    case Info: return "info";
    case Warning: return "warning";
    case Error: return "error";
    case Question: return "question";
    }
    return "info";
}

QPixmap QUIMessageBox::kindIcon(Kind kind, int size)
{
    // Both tables are indexed by Kind, so their order must follow the enum: Info, Warning, Error,
    // Question. A new kind needs an entry in each, or the lookup runs past the end.
    static const QColor colors[] = {QColor("#1f8fe5"), QColor("#f0a020"), QColor("#e5484d"), QColor("#22a06b")};
    static const char *marks[] = {"i", "!", "\u00d7", "?"};
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors[kind]);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    QFont f = p.font();
    f.setBold(true);
    // The mark takes six tenths of the icon: 24 pixels for the 40 pixel icon of the box.
    f.setPixelSize(size * 6 / 10);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(marks[kind]));
    return pm;
}
