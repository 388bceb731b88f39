// The main() of the main window tests: the private environment first, then
// an application on the offscreen platform (xcb under Xvfb when asked).
#include "window_env.h"

#include "../support/worker_threads_end.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    wintest::prepareEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's settings folder, which its start makes: the settings writer makes none.
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/config"));
    ::testing::InitGoogleTest(&argc, argv);
    return testsupport::afterWorkerThreads(RUN_ALL_TESTS());
}
