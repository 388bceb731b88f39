/*
 * Runs the main window against test camera processes on loopback addresses and gives the tests
 * ways to wait for what the window does. SetUp writes the settings before it makes the window, and
 * each camera gets a record file that TearDown deletes. A test starts cameras, waits until they
 * are connected, then drives the window and polls its log table, current device and preview. Those
 * waits matter because the results arrive through events and other processes.
 */
#pragma once
// The main window's device session over the real workers and test cameras:
// the cameras the station finds, the window's test log, its table and the
// preview's pictures.
#include "FrmPreview.h"
#include "IPCCommands.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "LiveVideoWidget.h"
#include "MelvaneTestSwitch.h"
#include "camera.h"
#include "ipc_test_support.h"
#include "window_fixture.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace sessiontest {

constexpr unsigned kLiveStart = 0x11001000, kLiveStop = 0x11001001, kStorageQuery = 0x10161000;

using ipctest::recordedCommands;

class SessionTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The switches are shared static state, so they are cleared before and after each test;
        // one that fails halfway cannot pass its fault on.
        MelvaneTestSwitch::clear();
        AppConfig::EnableAutoPreview = autoPreview;
        AppConfig::VideoLostTimeout = 1000;
        AppConfig::ReconnectInterval = 1;
        makeWindow();
        window->resize(1600, 900);
        window->show();
    }
    void TearDown() override
    {
        MelvaneTestSwitch::clear();
        WindowTest::TearDown();
        // The Cam objects are locals of the test body and are gone by now, so the record files go
        // last.
        for (const std::string &p : records)
            unlink(p.c_str());
    }

    // Owns its camera process through a unique_ptr, so it can be moved but not copied, and the
    // process object ends with it.
    struct Cam
    {
        std::unique_ptr<ipctest::Camera> process;
        std::string record;
        QString serial;
    };

    Cam camera(const char *address, const char *serial, unsigned long long runTime,
               std::vector<std::string> extra = {})
    {
        // mkstemp replaces the X's in place and creates the file. Only the path is needed, so the
        // descriptor is closed at once.
        char tmpl[] = "/tmp/session-rec-XXXXXX";
        close(mkstemp(tmpl));
        records.push_back(tmpl);
        ipctest::CameraSetup s;
        s.address = address;
        s.serial = serial;
        s.runTime = runTime;
        s.password = wintest::kDevPassword;
        // Firmware that keeps the station's heartbeat (a second, three misses).
        s.recordJson = ",\"SoftwareVersion\":\"V01.12.60\"";
        extra.insert(extra.end(), {"--record", tmpl});
        s.extra = extra;
        Cam c{std::make_unique<ipctest::Camera>(s), tmpl, QString::fromLatin1(serial)};
        // A failed start is noted but the Cam is still returned, so callers check connected()
        // before relying on it.
        EXPECT_TRUE(c.process->ready()) << serial;
        return c;
    }

    // A serial that is not registered yet gives a null device and counts as not connected, so the
    // wait can begin before the camera is found.
    bool connected(const QString &serial, int ms = 20000)
    {
        return waitUntil(
            [&] {
                const IPCHelper::Device d = IPCHelper::getDevice(serial);
                return d && IPCHelper::getDeviceConnectStatus(d) == KCS_CONNECTED;
            },
            ms);
    }

    QStringList logTexts()
    {
        QTableWidget *t = child<QTableWidget>("tableWidgetLog");
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out << (t->item(r, 1) ? t->item(r, 1)->text() : QString());
        return out;
    }
    // Compares whole lines; part of a message does not match.
    bool logHas(const QString &text, int ms = 15000)
    {
        return waitUntil([&] { return logTexts().contains(text); }, ms);
    }

    QString current() { return FrmZendrelProbe::currentDevice(*window) ? FrmZendrelProbe::currentDevice(*window)->serialNumber() : QString(); }
    FrmPreview *preview() { return FrmZendrelProbe::preview(*window); }
    bool running() { return FrmZendrelProbe::isRunning(*window); }

    // Clicks Execute/Stop once the window takes input again.
    void clickExecute()
    {
        // A failed ASSERT only returns from this helper: the click is skipped and the calling test
        // carries on.
        ASSERT_TRUE(waitUntil([&] { return window->isEnabled(); }, 10000));
        child<QPushButton>("btnExecute")->click();
    }

    // Looks at the first video widget only, and waits for pictures that were counted, since a
    // playing preview may not have shown one yet.
    bool picturesShown(int count = 3)
    {
        return waitUntil(
            [&] {
                const auto ws = preview()->findChildren<LiveVideoWidget *>();
                return !ws.isEmpty() && ws.first()->pictureCount() >= quint64(count);
            },
            20000);
    }

    // Read in SetUp, so a derived fixture has to change it before calling the base version.
    bool autoPreview = true;
    std::vector<std::string> records;
    ipctest::LogLines log;
};

} // namespace sessiontest
