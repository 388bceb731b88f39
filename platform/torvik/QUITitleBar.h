#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

// The title bar of the toolkit's own frames: icon, title and close button.
// It carries the style hook form = "titleBar"; dragging it moves the window
// (through FramelessWidget, set up by the frame).
class QUITitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit QUITitleBar(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setIcon(const QPixmap &icon);
    QPushButton *closeButton() const { return m_close; }

    // A close cross drawn in the given colour, for frames without an icon resource.
    static QIcon closeIcon(const QColor &color);

    // Lays `window` out as a title bar above `body` and lets the title bar
    // move it (no resizing); returns the title bar.
    static QUITitleBar *frame(QWidget *window, QWidget *body);

signals:
    void closeClicked();

private:
    QLabel *m_icon;
    QLabel *m_title;
    QPushButton *m_close;
};
