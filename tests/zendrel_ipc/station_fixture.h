#pragma once
// The program's workers as the program starts and stops them, over the real
// device SDK in the test's network namespace, with the settings a test sets.
#include "AppConfig.h"
#include "command_log.h"
#include "AppParts.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "IPCSearchWorker.h"
#include "KNetDevice.h"
#include "KText.h"
#include "zd_tick.h"
#include "ipc_test_env.h"
#include "ipc_test_support.h"
#include "zd_log_latch.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>

namespace ipctest {

// The login pairs the station gives new cameras in these tests.
const char *const kDevUser = "admin";
const char *const kDevPassword = "dev-pass 1";
const char *const kProto1User = "streamer";
const char *const kProto1Password = "proto1-pass";

// A camera that exists only in a LAN host's announcement, answering now:
// serial "<prefix>-<i>" (six digits), at one of 16 addresses "<net>.0.x"
// where nothing listens.
inline KDevSrchUserData madeUpCamera(const char *prefix, int i, const char *net, int channels = 1)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i, 6, 10, QLatin1Char('0')));
    kSetText(r.Address, QStringLiteral("%1.0.%2").arg(QLatin1String(net)).arg(1 + i % 16));
    r.NetProtocolSet = 0x80;
    r.CmdProto = KPROTO_VUKC;
    r.ChannelNum = channels;
    r.StreamCount = 2;
    r.SearchTick = zd_tick_ms();
    return r;
}

class StationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(netnsProblem(), std::string());
        // Each test sees the first lines of every kind.
        zd_log_latch_reset();
        AppConfig::resetToStartValues();
        AppConfig::DevUserName = QString::fromLatin1(kDevUser);
        AppConfig::DevPassword = QString::fromLatin1(kDevPassword);
        AppConfig::StreamProto1UserName = QString::fromLatin1(kProto1User);
        AppConfig::StreamProto1Password = QString::fromLatin1(kProto1Password);
    }
    void TearDown() override { stopStation(); }

    // The program's parts without its self-updater, which these tests leave alone.
    static AppParts stationParts()
    {
        AppParts parts = appParts();
        parts.openUpdater = nullptr;
        for (AppStopStep &step : parts.stopSteps)
            if (step.what == QLatin1String("self-updater"))
                step.stop = [](int) { return true; };
        return parts;
    }

    void startStation()
    {
        m_parts = stationParts();
        m_parts.startWorkers();
        m_started = true;
    }
    // The program's stop steps in order; false when one did not end in time.
    bool stopStation(int waitMs = 20000)
    {
        if (!m_started)
            return true;
        m_started = false;
        bool ok = true;
        for (const AppStopStep &step : m_parts.stopSteps)
            ok = step.stop(waitMs) && ok;
        return ok;
    }

    void invokeSearch(const char *slot)
    {
        QMetaObject::invokeMethod(IPCSearchWorker::Instance(), slot, Qt::QueuedConnection);
    }

    static bool connected(const IPCHelper::Device &d)
    {
        return d && IPCHelper::getDeviceConnectStatus(d) == KCS_CONNECTED;
    }
    bool waitConnected(const QString &serial, int ms = 20000)
    {
        return waitUntil([&] { return connected(IPCHelper::getDevice(serial)); }, ms);
    }

    AppParts m_parts;
    bool m_started = false;
    LogLines log;
};

} // namespace ipctest
