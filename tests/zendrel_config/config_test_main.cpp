#include <gtest/gtest.h>

#include <QCoreApplication>

// The path rule needs the application object for the program's folder.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
