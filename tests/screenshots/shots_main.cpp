#include "shots.h"

#include "AppInit.h"
#include "ipc_test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QTranslator>
#include <QWidget>

#include <cstdio>

void saveShot(QWidget *w, const QString &dir, const QString &name)
{
    w->show();
    w->raise();
    if (!QTest::qWaitForWindowExposed(w))
        std::fprintf(stderr, "%s was not shown\n", qPrintable(name));
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(name + ".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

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
    // The program's catalogues and style sheet, as the operator sees them.
    AppInit::initResources();
    QFile css(QStringLiteral(":/zendrel.css"));
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));
    QTranslator toolkit, program;
    if (!english) {
        toolkit.load(":/language/torvik_zh_CN.qm");
        program.load(":/language/zh_CN.qm");
        app.installTranslator(&toolkit);
        app.installTranslator(&program);
    }
    printerShots(dir);
    autoTestShots(dir);
    settingsShots(dir);
    if (ipctest::netnsProblem().empty()) {
        panelShots(dir);
        windowShots(dir, english);
        menusShots(dir);
    } else
        std::fprintf(stderr, "no main window scenes: %s\n", ipctest::netnsProblem().c_str());
    return 0;
}
