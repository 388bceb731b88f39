/*
 * Polls the top-level widgets every 10 ms, records each new visible box, closes tips and clicks a
 * button in the waiting message box once an answer is queued. An answer may be queued before or
 * after its box opens.
 */
#include "box_answers.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

BoxAnswers::BoxAnswers(QObject *parent) : QObject(parent)
{
    // Also fires inside the nested event loop of a modal box.
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswers::scan);
    m_timer.start(10);
}

QStringList BoxAnswers::texts() const
{
    QStringList t;
    for (const Box &b : seen)
        t << b.text;
    return t;
}

bool BoxAnswers::waitSeen(int count, int ms)
{
    return QTest::qWaitFor([&] { return seen.size() >= count; }, ms);
}

void BoxAnswers::scan()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const bool msgbox = w->objectName() == QLatin1String("QUIMessageBox");
        const bool tip = w->objectName() == QLatin1String("QUITipBox");
        if (!w->isVisible() || !(msgbox || tip))
            continue;
        // The QPointer of a destroyed box turns null, so a new box at the same address still
        // counts as new.
        if (!m_handled.contains(w)) {
            // Noted before onOpen, which may run events and so enter scan() again.
            m_handled << w;
            auto *label = w->findChild<QLabel *>(QStringLiteral("labInfo"));
            seen << Box{msgbox ? "msgbox" : "tip", w->windowTitle(), label ? label->text() : QString()};
            if (tip) {
                w->close();
                continue;
            }
            m_waiting = w;
            if (onOpen)
                onOpen(Box(seen.last()));
        }
        if (w == m_waiting && !m_answers.isEmpty()) {
            const bool yes = m_answers.takeFirst();
            // Cleared before the click, which may open the next box.
            m_waiting = nullptr;
            auto *button = w->findChild<QPushButton *>(yes ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"));
            if (button)
                button->click();
        }
    }
}
