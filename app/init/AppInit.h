#pragma once
// Prepares the process (settings, logging, look, language, idle cursor, crash
// dumps), starts and stops the long-lived parts and writes the settings back.
// Everything here runs on the GUI thread.
#include "AppParts.h"

#include <QDateTime>
#include <QObject>
#include <QTranslator>
#include <functional>

class AppInit : public QObject
{
    Q_OBJECT
    friend struct AppInitProbe;

public:
    static AppInit *Instance();

    // Longest wait for one part to end at exit; above the longest camera wait.
    static const int StopWaitMs = 10000;
    // Seconds of mouse rest after which the full-screen preview hides the cursor.
    static const int IdleSeconds = 3;

    void setParts(const AppParts &parts);
    // Says which installation values init() found missing (log and one
    // message box); the first instance calls it before it starts.
    void reportMissingValues();
    // True when a part did not end in time: the process must end without
    // running destructors (_exit) once the settings are written.
    bool mustEndHard() const { return m_partsLeftRunning; }

    // Shows the cursor again when the idle rule hid it: pops only the override
    // that rule pushed and clears its state, so other overrides stay and the
    // next mouse move pops nothing. True when it popped.
    bool restoreIdleCursor();

    // The clock of the idle cursor; the wall clock unless replaced.
    void setClock(std::function<QDateTime()> clock);

    // The style sheet, icons and catalogues live in a static library, whose
    // resource objects the linker would otherwise leave out. init() calls it.
    static void initResources();

    // Once the guard holds, the first instance takes over the settings
    // folder: makes it, removes what writes cut off by a kill left beside the
    // settings files, and moves the old files' values into it. Nothing before
    // writes, moves or deletes a file there.
    void takeOverSettings();

    // The settings files at deinit(): the first instance writes them; a
    // refused one leaves them, as its values are older than the saves of the
    // instance that runs.
    enum class SettingsAtEnd { Write, Leave };

    static void initVideoQualityHigh();
    // "Jun  4 2025" and "10:33:11" as "2025-06-04 10:33:11".
    static QString buildTimeText(const char *date, const char *time);

public slots:
    void init();
    void deinit(SettingsAtEnd settings = SettingsAtEnd::Write);
    void start();
    void stop();
    void checkCursor();
    void initLanguage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppInit();
    void initLog();
    void loadStyleSheet(const QString &path);
    void loadSettings();
    // A package path whose file is gone is cleared.
    static void forgetMissingPackages();
    void printProgramInfo();
    QDateTime now() const;

    bool m_cursorHidden = false;
    QTranslator m_appTranslator;
    QTranslator m_toolkitTranslator;
    QTranslator m_qtTranslator;
    AppParts m_parts;
    bool m_stopped = false;
    bool m_partsLeftRunning = false;
    std::function<QDateTime()> m_clock;
    QDateTime m_lastActivity;
    QStringList m_missingValues;
    bool m_legacyRead = false; // the settings came from factoryTest.ini
};
