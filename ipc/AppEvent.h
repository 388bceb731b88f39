#pragma once
// Carries window-level events between the window, the dialogs and the
// workers. No state: any thread may emit.
#include <QObject>

class AppEvent : public QObject
{
    Q_OBJECT
public:
    static AppEvent *Instance();

signals:
    void sig_adjustPrimaryTestItemLayout();
    void sig_autoTestPlanChanged();
    void sig_importFileFinished();
    void sig_exitProgram();
    // Raw-Ethernet search could not start; the window offers broadcast search.
    void sig_npcapStartupException();
    // A camera runs a newer protocol than the station; once per run.
    void sig_mismatchFwToolVersion();

private:
    AppEvent() = default;
};
