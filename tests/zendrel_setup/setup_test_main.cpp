// The main() of the set-up command tests: the environment of the command
// worker tests (a network namespace of the test's own, the deployment keys
// station and cameras share) with a package scramble table added.
#include "ipc_test_env.h"

#include "../support/worker_threads_end.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>

int main(int argc, char **argv)
{
    ipctest::prepareEnvironment();
    std::ofstream(ipctest::deployPath(), std::ios::app) << "packageScrambleTable=5a17c3e80f2b9d4461a03e7cb2d8f106\n";
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return testsupport::afterWorkerThreads(RUN_ALL_TESTS());
}
