#pragma once
#include <QColor>
#include <QWidget>

class QTimer;

// A ring of dots turning over its parent, which it covers and follows in size.
class QUILoadingMovie : public QWidget
{
    Q_OBJECT
public:
    QUILoadingMovie(int size, const QColor &color, int dots, int step, int intervalMs, bool modal,
                    QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_size;
    QColor m_color;
    int m_dots;
    int m_step;
    int m_phase = 0;
    QTimer *m_timer;
};
