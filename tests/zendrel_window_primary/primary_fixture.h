#pragma once
// The main window over the real workers with a current camera that only the
// window knows, and the set-up commands it emits.
#include "window_fixture.h"

#include "AppConfig.h"
#include "TestItem.h"
#include "ipc_test_support.h"
#include "window_commands.h"

class PrimaryTest : public WindowTest
{
protected:
    void setCurrentDevice(const QSharedPointer<KNetDevice> &device)
    {
        FrmZendrelProbe::currentDevice(*window) = device;
    }
    // The tests sent, without the log lines.
    QStringList tests() const
    {
        QStringList out;
        for (const QString &n : sent.names())
            if (!n.startsWith(QLatin1String("LOG")))
                out << n;
        return out;
    }

    wintest::SentCommands sent;
    ipctest::LogLines log;
};
