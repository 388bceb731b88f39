#pragma once
// The device SDK initialised in the test's network namespace, camera handles
// as the search worker makes them, and second-protocol cameras whose
// connections the test scripts through that library's control part.
#include "AppConfig.h"
#include "IPCHelper.h"
#include "KNetDevice.h"
#include "KNetSdk.h"
#include "KText.h"
#include "dorc_control.h"
#include "ipc_test_env.h"
#include "ipc_test_support.h"
#include "zd_log_latch.h"

#include <gtest/gtest.h>

namespace ipctest {

inline KDevSrchUserData record(const QString &serial, quint64 runTime = 0, int protocolSet = 0x80,
                               const char *address = "10.9.8.7")
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, serial);
    kSetText(r.Address, address);
    r.DeviceRunTime = runTime;
    r.NetProtocolSet = protocolSet;
    r.CmdProto = (protocolSet & 0x80) ? KPROTO_VUKC : KPROTO_DORC;
    return r;
}

// A handle made as the search worker makes it, from its record.
inline IPCHelper::Device handle(const KDevSrchUserData &r)
{
    IPCHelper::Device d(new KNetDevice(KLanP2PCmdProto(r.CmdProto), r.ChannelNum, r.StreamCount));
    d->setUserData(r);
    d->setParam(kTextString(r.Address), r.Port);
    return d;
}

class SdkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(netnsProblem(), std::string());
        AppConfig::resetToStartValues();
        // Each test sees the first lines of every kind.
        zd_log_latch_reset();
        dorc_control::reset();
        ASSERT_EQ(KNetSdk::Instance()->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 4), KRET_OK);
    }
    void TearDown() override
    {
        IPCHelper::clear();
        IPCHelper::takeDeletedDevices();
        KNetSdk::Instance()->release();
        dorc_control::reset();
    }

    // A second-protocol camera (offering that protocol, bit 0x10) whose
    // connect the library answers with a scripted state.
    static IPCHelper::Device dorcDevice(const QString &serial, quint64 runTime = 0, int protocolSet = 0x14)
    {
        return handle(record(serial, runTime, protocolSet));
    }
    // The state arrives through the library's thread; it is in once the
    // library is idle.
    static KRetError connectAs(const IPCHelper::Device &d, int state)
    {
        dorc_control::setConnectOutcome(state);
        const KRetError r = d->connect(3, 20);
        dorc_control::waitIdle();
        return r;
    }

    LogLines log;
};

} // namespace ipctest
