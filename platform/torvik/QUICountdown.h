#pragma once
#include <QObject>

class QTimer;

// Counts whole seconds down: tick() after each second that leaves some,
// finished() at zero. start(0) counts nothing.
class QUICountdown : public QObject
{
    Q_OBJECT
public:
    explicit QUICountdown(QObject *parent = nullptr);

    void start(int seconds);
    int left() const { return m_left; }

signals:
    void tick();
    void finished();

private:
    QTimer *m_timer;
    int m_left = 0;
};
