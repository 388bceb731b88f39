#pragma once
// For the child programs the tests start: the loop ends once a file "quit"
// appears beside the program; its text is the loop's exit code.
#include "QUIHelper.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTimer>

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
