/*
 * Holds the helpers with which tests drive the station's window and read back what it shows. SetUp
 * runs beforeWindow ahead of makeWindow, so settings written there are in place when the window is
 * built. Cameras and workers answer in their own time, so helpers that depend on them poll a
 * condition through waitUntil up to a limit. State the widgets don't offer, such as the current
 * device or the log history, is read through FrmZendrelProbe.
 */
#include "station_fixture.h"

#include "AppConfig.h"
#include "camera.h"

#include <QApplication>
#include <QCheckBox>

namespace stationtest {

farm::FarmCamera farmCamera(int i)
{
    farm::FarmCamera c = farm::defaultCamera(i);
    char version[32];
    // The remainder keeps the last part at two digits, 60 to 99: camera 0 reports V01.12.60 and
    // camera 7 V01.12.67.
    snprintf(version, sizeof version, "V01.12.%02d", 60 + i % 40);
    c.version = version;
    if (i == kRefusesClock)
        c.faults.push_back("set_datetime={\"result\":137}");
    return c;
}

int recordedCommands(size_t i, unsigned cmd)
{
    return ipctest::recordedCommands(cameraFarm().recordPath(i), cmd);
}

void StationTest::SetUp()
{
    WindowTest::SetUp();
    beforeWindow();
    makeWindow();
    // As the program does: the window sees every event of the application.
    qApp->installEventFilter(window.get());
    window->showFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
}

void StationTest::TearDown()
{
    WindowTest::TearDown();
}

void StationTest::check(const char *name, bool on)
{
    QCheckBox *box = child<QCheckBox>(name);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isEnabled(); }, 30000));
    // A click toggles, so it is sent only when the state differs. It aims 8 pixels from the left
    // edge, at the indicator, because the middle of a wide box may lie beyond its text and take no
    // click.
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    ASSERT_EQ(box->isChecked(), on) << name;
}

void StationTest::setAutoPreview(bool on)
{
    check("cbAutoPreview", on);
    ASSERT_EQ(AppConfig::EnableAutoPreview, on);
}

QStringList StationTest::deviceRow(int r)
{
    QStringList out;
    for (int c = 0; c < deviceTable()->columnCount(); ++c)
        out << (deviceTable()->item(r, c) ? deviceTable()->item(r, c)->text() : QString());
    return out;
}

QStringList StationTest::logTexts()
{
    QTableWidget *t = child<QTableWidget>("tableWidgetLog");
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, 1) ? t->item(r, 1)->text() : QString());
    return out;
}

bool StationTest::logHas(const QString &text, int ms)
{
    return waitUntil([&] { return logTexts().contains(text); }, ms);
}

QStringList StationTest::logOf(const QString &serial)
{
    QStringList out;
    // One serial may own several blocks of the history. The rows of the log now showing are newer,
    // so they are appended last to keep the oldest first.
    for (const auto &block : FrmZendrelProbe::logHistory(*window))
        if (block.first == serial)
            for (const QPair<int, QString> &row : block.second)
                out << row.second;
    if (FrmZendrelProbe::logSerial(*window) == serial)
        for (const QPair<int, QString> &row : FrmZendrelProbe::logRows(*window))
            out << row.second;
    return out;
}

QString StationTest::logEnding(const QString &tail)
{
    const QStringList rows = logTexts();
    // Searched from the bottom, so of several matching lines the latest wins.
    for (int r = rows.size() - 1; r >= 0; --r)
        if (rows[r].endsWith(tail))
            return rows[r];
    return QString();
}

bool StationTest::allConnected(int ms)
{
    return waitUntil(
        [&] {
            for (size_t i = 0; i < cameraFarm().size(); ++i) {
                // Looked up afresh on each poll, since a camera may not be known to the station
                // yet; one missing or unconnected camera fails the whole round.
                const IPCHelper::Device d = IPCHelper::getDevice(QString::fromStdString(cameraFarm().camera(i).serial));
                if (!d || IPCHelper::getDeviceConnectStatus(d) != KCS_CONNECTED)
                    return false;
            }
            return true;
        },
        ms);
}

QString StationTest::current()
{
    const auto &d = FrmZendrelProbe::currentDevice(*window);
    return d ? d->serialNumber() : QString();
}

int StationTest::farmIndex(const QString &serial) const
{
    for (size_t i = 0; i < cameraFarm().size(); ++i)
        if (QString::fromStdString(cameraFarm().camera(i).serial) == serial)
            return int(i);
    return -1;
}

bool StationTest::picturesShown(int count, int ms)
{
    return waitUntil(
        [&] {
            const auto ws = preview()->findChildren<LiveVideoWidget *>();
            return !ws.isEmpty() && ws.first()->pictureCount() >= quint64(count);
        },
        ms);
}

void StationTest::usePlan(const QVector<AutoTestItem> &steps)
{
    const QString name = QStringLiteral("line plan");
    // Replaces a plan of the same name, so a second call leaves only its own steps.
    AppConfig::AutoTestPlans.insert(name, steps);
    AppConfig::AutoTestPlanEnable = true;
    AppConfig::CurrentPlan = name;
    for (auto &row : AppConfig::TestItemMatrix)
        for (bool &on : row)
            on = true;
}

bool StationTest::click(const char *button, int ms)
{
    QPushButton *b = child<QPushButton>(button);
    // False means no click was sent; true says only that it was sent, not that it had an effect.
    if (!b || !waitUntil([&] { return window->isEnabled() && b->isEnabled() && b->isVisible(); }, ms))
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

} // namespace stationtest
