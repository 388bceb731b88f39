// The main() of the media library tests: a network namespace of the test's
// own with loopback up, the deployment keys the SDK and the test cameras
// share, and a widget application (offscreen) whose thread plays the GUI.
#include "ipc_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    // The build lists the tests by running the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ipctest::prepareEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
