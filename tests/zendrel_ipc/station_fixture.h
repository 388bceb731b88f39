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
#include "ipc_test_env.h"
#include "ipc_test_support.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>

namespace ipctest {

// The login pairs the station gives new cameras in these tests.
const char *const kDevUser = "admin";
const char *const kDevPassword = "dev-pass 1";
const char *const kProto1User = "streamer";
const char *const kProto1Password = "proto1-pass";

class StationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(netnsProblem(), std::string());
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
