/*
 * Runs the screenshot scenes one after another in one process, saving into the directory given as
 * first argument. The environment is prepared before QApplication exists, and translations and
 * style sheet are set before the first scene builds a widget. Main window scenes run only when the
 * network check reports no problem; skipping them is told on stderr and still exits with 0.
 */
#include "shots.h"

#include "ipc_test_env.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    // A network of our own: the main window's search stays off the real LAN.
    ipctest::prepareEnvironment();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [en]\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const bool english = argc > 2 && QString(argv[2]) == "en";
    setUpLook(app, english);
    printerShots(dir);
    autoTestShots(dir);
    settingsShots(dir);
    if (ipctest::netnsProblem().empty()) {
        panelShots(dir);
        windowShots(dir, english);
        menusShots(dir);
        if (!sessionShots(dir))
            std::fprintf(stderr, "a session scene could not be set up\n");
    } else
        std::fprintf(stderr, "no main window scenes: %s\n", ipctest::netnsProblem().c_str());
    return 0;
}
