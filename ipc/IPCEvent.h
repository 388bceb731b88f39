#pragma once
// Carries commands to the command workers and every result back to the
// window. No state: any thread may emit.
#include <QObject>
#include <QString>
#include <QVariant>

#include "IPCCommands.h"

class IPCEvent : public QObject
{
    Q_OBJECT
public:
    static IPCEvent *Instance();

signals:
    void sig_sendCommand(DaemonCommand cmd, QVariant var1, QVariant var2, QVariant var3);
    void sig_sendCommand2(SetupCommand cmd, QVariant var1, QVariant var2, QVariant var3);
    // lvl: 0 information, 1 warning, 2 error.
    void sig_cmdResult(QString sn, int lvl, QString result);
    void sig_exitTest();
    void sig_sdCardInfo(int total, int free);
    // -1: the format failed.
    void sig_formatTFCardProgress(int progress);
    void sig_wifiSignalTestDone(bool success);
    void sig_errorPopup(QString text);
    // fileType: 0 configuration, 1 custom package.
    void sig_checkFileResult(int fileType, QString fileName, bool result);
    void sig_fileModelNotMatched();

private:
    IPCEvent();
};
