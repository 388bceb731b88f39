// The main() of GUI test binaries: a QApplication on the offscreen platform
// unless the environment names another (xcb under Xvfb for screenshots).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    // The build lists the tests by running the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
