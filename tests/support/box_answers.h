#pragma once
// Answers the widget toolkit's message boxes as an operator would: each box
// that opens takes the next queued answer (OK/Yes or Cancel/No); while no
// answer is queued it stays open. Tip boxes are recorded and closed.
#include <QObject>
#include <QWidget>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>


class BoxAnswers : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString kind; // "msgbox" or "tip"
        QString title;
        QString text;
    };

    explicit BoxAnswers(QObject *parent = nullptr);

    void answer(bool yes) { m_answers << yes; }
    void answer(std::initializer_list<bool> answers)
    {
        for (bool a : answers)
            m_answers << a;
    }
    // Runs when a message box opens, inside its event loop, before it is answered.
    std::function<void(const Box &)> onOpen;
    // Every box seen so far, in the order they opened.
    QList<Box> seen;
    QStringList texts() const;
    // The message box waiting for an answer, or null.
    QWidget *open() const { return m_waiting; }
    // Waits (running events) until `count` boxes were seen.
    bool waitSeen(int count, int ms = 10000);

private:
    void scan();

    QTimer m_timer;
    QList<bool> m_answers;
    QList<QPointer<QWidget>> m_handled;
    QPointer<QWidget> m_waiting;
};
