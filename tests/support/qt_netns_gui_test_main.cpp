// The main() of GUI test binaries that need the network: a network namespace
// of the test's own with loopback up (tests/zendrel_ipc/ipc_test_env.h, whose
// folder the binary adds to its includes), the deployment keys the SDK and
// the test cameras share, and a widget application (offscreen unless the
// environment names another platform).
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
