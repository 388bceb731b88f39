// What every screenshot program shares: saving a scene and the program's look.
#include "shots.h"

#include "AppInit.h"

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

void setUpLook(QApplication &app, bool english)
{
    // The program's catalogues and style sheet, as the operator sees them.
    AppInit::initResources();
    QFile css(QStringLiteral(":/zendrel.css"));
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));
    static QTranslator toolkit, program;
    if (!english) {
        toolkit.load(":/language/torvik_zh_CN.qm");
        program.load(":/language/zh_CN.qm");
        app.installTranslator(&toolkit);
        app.installTranslator(&program);
    }
}
