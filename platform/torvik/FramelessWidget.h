#pragma once
#include "torvik_export.h"

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

// Moves a frameless top-level form when its title bar is dragged with the
// left button, and, when resizing is enabled, resizes it from its edges.
class TORVIK_EXPORT FramelessWidget : public QObject
{
    Q_OBJECT
public:
    explicit FramelessWidget(QObject *parent = nullptr);

    void setWidget(QWidget *widget);
    void setTitleBar(QWidget *titleBar);
    void setResizeEnable(bool enable);
    // Width in pixels of the edge band that resizes.
    void setPadding(int padding);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Edge { None = 0, Left = 1, Right = 2, Top = 4, Bottom = 8 };
    int edgeAt(const QPoint &pos) const;
    void updateCursor(int edges);
    bool handleTitleBar(QEvent *event);
    bool handleWidget(QEvent *event);

    QWidget *m_widget = nullptr;
    QWidget *m_titleBar = nullptr;
    bool m_resizeEnable = true;
    int m_padding = 4;

    bool m_moving = false;
    QPoint m_moveOffset;     // press point relative to the form's top-left
    int m_resizeEdges = None;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
};
