#pragma once
// For the child programs the tests start: the loop ends once a file "quit"
// appears beside the program; its text is the loop's exit code.
#include "QUIHelper.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// Looks for the file every 20 ms while owner lives.
inline void quitWhenAsked(QObject *owner)
{
    auto *poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, [] {
        QFile quit(QUIHelper::appPath() + QStringLiteral("/quit"));
        if (quit.open(QIODevice::ReadOnly))
            QCoreApplication::exit(quit.readAll().trimmed().toInt());
    });
    poll->start(20);
}

// The child's window: a label whose loop ends when asked; `started` runs
// once the loop runs.
inline std::unique_ptr<QWidget> childWindow(std::function<void()> started)
{
    auto label = std::make_unique<QLabel>(QStringLiteral("child"));
    quitWhenAsked(label.get());
    QTimer::singleShot(0, std::move(started));
    return label;
}
