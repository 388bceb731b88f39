#pragma once
// A live preview over the station's workers: test cameras with one, two or
// three channels found by the real search, and the preview's video widgets
// as its children list them (channel order).
#include "FrmPreview.h"
#include "LiveVideoWidget.h"
#include "MelvaneTestSwitch.h"
#include "camera.h"
#include "station_fixture.h"

#include <QTest>

#include <memory>

namespace previewtest {

using namespace ipctest;

class PreviewTest : public StationTest
{
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        MelvaneTestSwitch::clear();
        AppConfig::VideoLostTimeout = 1000;
        preview.reset(new FrmPreview);
        preview->resize(600, 450);
        preview->show();
    }
    void TearDown() override
    {
        preview.reset();
        MelvaneTestSwitch::clear();
        StationTest::TearDown();
    }

    // A camera with that many channels, found and connected by the station.
    IPCHelper::Device camera(int channels, const char *address = "127.0.0.41", const char *serial = "PV-CAM-1")
    {
        CameraSetup s;
        s.address = address;
        s.serial = serial;
        s.password = kDevPassword;
        s.recordJson = ",\"ChannelNum\":" + std::to_string(channels) + ",\"StreamCount\":" +
                       std::to_string(channels * 2) + ",\"StreamNumPerChannel\":2";
        cameras.emplace_back(new Camera(s));
        EXPECT_TRUE(cameras.back()->ready());
        if (!m_started) {
            startStation();
            invokeSearch("doStartSrchTimer");
        }
        EXPECT_TRUE(waitConnected(serial)) << log.all().toStdString();
        return IPCHelper::getDevice(serial);
    }

    QList<LiveVideoWidget *> widgets() const
    {
        return preview->findChildren<LiveVideoWidget *>(QString(), Qt::FindDirectChildrenOnly);
    }

    bool allShowPictures(int count = 3)
    {
        return waitUntil(
            [&] {
                const auto ws = widgets();
                return !ws.isEmpty() && std::all_of(ws.begin(), ws.end(), [&](LiveVideoWidget *w) {
                    return w->pictureCount() >= quint64(count);
                });
            },
            20000);
    }

    static void doubleClick(QWidget *w)
    {
        QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }

    std::unique_ptr<FrmPreview> preview;
    std::vector<std::unique_ptr<Camera>> cameras;
};

} // namespace previewtest
