// The ONVIF classes need a Qt application for timers, sockets and queued calls.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The InNamespace cases run only inside the network namespace that
    // OnvifDiscovery.InOwnNetworkNamespace makes for them; elsewhere they are
    // neither listed nor run.
    if (!qEnvironmentVariableIsSet("ZD_ONVIF_INSIDE_NETNS")) {
        std::string filter = ::testing::GTEST_FLAG(filter);
        filter += filter.find('-') == std::string::npos ? "-InNamespace.*" : ":InNamespace.*";
        ::testing::GTEST_FLAG(filter) = filter;
    }
    return RUN_ALL_TESTS();
}
