/*
 * Wraps any widget in a dialog with the toolkit's title bar. The constructor builds the frame
 * around an empty body; setMainWidget() then swaps the content in that body, while setWidgetData()
 * updates the title, icon and resizing independently of it.
 */
#include "QUIWidget.h"

#include "FramelessWidget.h"
#include "QUITitleBar.h"

#include <QVBoxLayout>

QUIWidget::QUIWidget(QWidget *parent) : KFramelessDialog(parent)
{
    setObjectName(QStringLiteral("QUIWidget"));
    setAttribute(Qt::WA_StyledBackground);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("widgetMain"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);

    m_titleBar = QUITitleBar::frame(this, m_body);
    // frame() does not return the FramelessWidget it creates as a child of this dialog, so it is
    // looked up here, after that call.
    m_frameless = findChild<FramelessWidget *>();

    connect(m_titleBar, &QUITitleBar::closeClicked, this, &QDialog::reject);
}

QUIWidget::~QUIWidget() = default;

void QUIWidget::setMainWidget(QWidget *widget)
{
    // Setting the same content again must stop here, or the delete below would destroy the widget
    // about to be placed.
    if (widget == m_main)
        return;
    delete m_main;
    m_main = widget;
    if (!m_main)
        return;
    // The content may have been a window of its own: it becomes a plain child.
    m_main->setParent(m_body, Qt::Widget);
    m_bodyLayout->addWidget(m_main);
    m_main->show();
    // The content's title is used only while the frame has none, so an earlier setWidgetData()
    // title is kept.
    if (windowTitle().isEmpty() && !m_main->windowTitle().isEmpty())
        setWindowTitle(m_main->windowTitle());
    adjustSize();
}

QWidget *QUIWidget::mainWidget() const
{
    return m_main;
}

void QUIWidget::setWidgetData(const QUIWidgetData &data)
{
    m_data = data;
    m_titleBar->setTitle(data.title);
    m_titleBar->setIcon(data.icon);
    setWindowTitle(data.title);
    m_frameless->setResizeEnable(data.resizable);
}

QUIWidgetData QUIWidget::widgetData() const
{
    return m_data;
}
