#pragma once
// Test environment of a binary that runs the stream library itself: the
// library keeps process-wide state, so it is started once for the whole
// binary, after the namespace and packet key of KeyEnv.
#include "key_env.h"
#include "ss_control_client.h"
#include "sservice.h"

namespace srvtest {

class LibraryEnv : public KeyEnv {
public:
    void SetUp() override
    {
        KeyEnv::SetUp();
        ASSERT_EQ(sservice_init(), 0);
        ss_control_install();
    }
    void TearDown() override
    {
        // Also shuts down any service this process created.
        sservice_destroy();
        KeyEnv::TearDown();
    }
};

} // namespace srvtest
