#pragma once
// Test environment of a binary that talks to the test camera: a network
// namespace of its own (when allowed) and the packet key the camera's
// deployment file holds.
#include <gtest/gtest.h>

#include <memory>

#include "test_util.h"
#include "udp_test_support.h"

namespace srvtest {

class KeyEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        udptest::enter_private_netns();
        deploy_ = std::make_unique<vukt::DeployFile>("packetKey=0f0e0d0c0b0a09080706050403020100\n");
    }
    void TearDown() override { deploy_.reset(); }

private:
    std::unique_ptr<vukt::DeployFile> deploy_;
};

} // namespace srvtest
