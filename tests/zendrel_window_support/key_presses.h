#pragma once
// The key presses a widget received while watched, for telling that a key
// reached it rather than being taken on the way.
#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QPointer>

class KeyPresses : public QObject
{
public:
    explicit KeyPresses(QObject *target) : target(target) { target->installEventFilter(this); }
    ~KeyPresses() override
    {
        if (target)
            target->removeEventFilter(this);
    }
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }

private:
    QPointer<QObject> target;
};
