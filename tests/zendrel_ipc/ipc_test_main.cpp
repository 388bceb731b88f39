// The main() of the command worker tests: a network namespace of the test's
// own (loopback only, which the SDK is told to search and watch), the
// deployment keys the station and the test cameras share, and an
// application object whose thread plays the GUI thread.
#include "ipc_test_env.h"

#include "../support/worker_threads_end.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    ipctest::prepareEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return testsupport::afterWorkerThreads(RUN_ALL_TESTS());
}
