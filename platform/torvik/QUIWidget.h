#pragma once
#include "KFramelessDialog.h"

#include <QPixmap>
#include <QPointer>
#include <QString>

class FramelessWidget;
class QUITitleBar;
class QVBoxLayout;

// What a frame shows besides its content. Callers fill the title; the rest
// has sensible defaults.
struct TORVIK_EXPORT QUIWidgetData
{
    QString title;
    QPixmap icon;            // none: no icon in the title bar
    bool resizable = false;  // edges resize the frame
};

// The modal dialog frame: a title bar (title, close button; dragging it moves
// the frame) above the content given to setMainWidget(). The close button
// rejects the frame.
class TORVIK_EXPORT QUIWidget : public KFramelessDialog
{
    Q_OBJECT
public:
    explicit QUIWidget(QWidget *parent = nullptr);
    ~QUIWidget() override;

    // Places `widget` in the body and makes it a child of the frame, so it is
    // deleted with the frame. A previous content is deleted.
    void setMainWidget(QWidget *widget);
    QWidget *mainWidget() const;

    void setWidgetData(const QUIWidgetData &data);
    QUIWidgetData widgetData() const;

    QUITitleBar *titleBar() const { return m_titleBar; }

private:
    QUITitleBar *m_titleBar;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_main; // content may delete itself (WA_DeleteOnClose)
    FramelessWidget *m_frameless;
    QUIWidgetData m_data;
};
