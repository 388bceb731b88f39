// The manual way: Search empties the table and the window for the search,
// then lists every registered camera numbered from 1; a double-click starts
// that camera, or reports it lost; the viewer-limit line only for a current
// camera outside a session.
#include "session_fixture.h"

#include <signal.h>

namespace {

using namespace sessiontest;

// The session fixture with automatic preview off, which is the mode where the Search button and
// the camera table are used.
class ManualTest : public SessionTest
{
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which copies the flag into the settings and then makes
        // the window.
        autoPreview = false;
        SessionTest::SetUp();
    }
    QTableWidget *table() { return child<QTableWidget>("tableWidget"); }
    // Returns the first four columns; a cell without an item reads as an empty string, so the
    // positions stay fixed.
    QStringList row(int r)
    {
        QStringList out;
        for (int c = 0; c < 4; ++c)
            out << (table()->item(r, c) ? table()->item(r, c)->text() : QString());
        return out;
    }
    // The empty table and the disabled window are checked straight after the click, before any
    // waiting lets results come in. The window being enabled again marks the end of the search.
    void search()
    {
        child<QPushButton>("btnSearch")->click();
        EXPECT_EQ(table()->rowCount(), 0) << "emptied for the search";
        EXPECT_FALSE(window->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return window->isEnabled(); }, 10000));
    }
    // Emits the table's signal directly, so no mouse position or visible row is needed. The item
    // is always taken from column 0.
    void doubleClickRow(int r)
    {
        QTableWidgetItem *item = table()->item(r, 0);
        ASSERT_NE(item, nullptr);
        emit table()->itemDoubleClicked(item);
    }
};

TEST_F(ManualTest, SearchListsTheCamerasNumberedLongestRunningFirst)
{
    EXPECT_FALSE(child<QPushButton>("btnExecute")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnSearch")->isVisible());
    EXPECT_TRUE(table()->isVisible());
    // MAN-A is created first but has run for 100 against 900, so it must be listed second.
    Cam a = camera("127.0.0.81", "MAN-A", 100);
    Cam b = camera("127.0.0.82", "MAN-B", 900);
    ASSERT_TRUE(connected(a.serial));
    ASSERT_TRUE(connected(b.serial));
    search();
    ASSERT_EQ(table()->rowCount(), 2);
    // Only number, address and serial are compared; the fourth column is left out.
    EXPECT_EQ(row(0).mid(0, 3), QStringList({"1", "127.0.0.82", "MAN-B"}));
    EXPECT_EQ(row(1).mid(0, 3), QStringList({"2", "127.0.0.81", "MAN-A"}));

    doubleClickRow(1);
    EXPECT_EQ(current(), a.serial);
    EXPECT_TRUE(preview()->isPlaying());
    EXPECT_TRUE(picturesShown());
    EXPECT_TRUE(logHas(QStringLiteral("Open Video Stream")));
}

TEST_F(ManualTest, ADoubleClickOnALostCameraReportsIt)
{
    Cam a = camera("127.0.0.83", "MAN-L", 100);
    ASSERT_TRUE(connected(a.serial));
    search();
    ASSERT_EQ(table()->rowCount(), 1);
    // Started once while connected, so that the later check can show the lost camera's preview
    // being stopped.
    doubleClickRow(0);
    ASSERT_TRUE(preview()->isPlaying());
    a.process->stop(SIGKILL);
    // Taking the device off the register makes it lost rather than merely unconnected. Its table
    // row stays, because no new search is made, and can still be double-clicked.
    IPCHelper::removeDevice(a.serial);
    doubleClickRow(0);
    EXPECT_TRUE(logHas(QStringLiteral("Device Lost, Please Confirm The Device Connection")));
    EXPECT_FALSE(preview()->isPlaying());
    EXPECT_TRUE(log.has(QStringLiteral("Warning (frmzdr) MAN-L lost")));
}

TEST_F(ManualTest, AnUnconnectedCameraIsReportedAndTheCurrentOneStays)
{
    // Run times of 100 and 50 put MAN-C in row 0 and MAN-D in row 1, which the double-clicks below
    // rely on.
    Cam a = camera("127.0.0.84", "MAN-C", 100);
    Cam b = camera("127.0.0.85", "MAN-D", 50);
    ASSERT_TRUE(connected(a.serial));
    ASSERT_TRUE(connected(b.serial));
    search();
    doubleClickRow(0);
    ASSERT_EQ(current(), a.serial);
    b.process->stop(SIGKILL);
    // Here the camera must stay registered and only lose its connection, so a null device does not
    // end the wait.
    ASSERT_TRUE(waitUntil([&] {
        const IPCHelper::Device d = IPCHelper::getDevice(b.serial);
        return d && IPCHelper::getDeviceConnectStatus(d) != KCS_CONNECTED;
    }, 30000));
    doubleClickRow(1);
    // Only the ending is compared, as the text in front of it is not fixed by this test.
    EXPECT_TRUE(waitUntil([&] {
        for (const QString &l : logTexts())
            if (l.endsWith(QStringLiteral(", Please Confirm The Device Connection")))
                return true;
        return false;
    }, 5000));
    EXPECT_EQ(current(), a.serial) << "the previous camera stays current";
}

TEST_F(ManualTest, TheViewerLimitLineOnlyForACurrentCameraOutsideASession)
{
    emit preview()->sig_connExceedMax();
    // Lets queued slots run first; without it the log could be empty merely because nothing had
    // been handled yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(logTexts().isEmpty()) << "no current camera";
    Cam a = camera("127.0.0.86", "MAN-V", 100);
    ASSERT_TRUE(connected(a.serial));
    search();
    doubleClickRow(0);
    ASSERT_EQ(current(), a.serial);
    emit preview()->sig_connExceedMax();
    EXPECT_TRUE(logHas(QStringLiteral("The number of viewers exceeds the maximum limit"), 5000));
    const int lines = logTexts().size();
    // The probe gives access to the flag itself, so the window believes a session is running
    // without Execute being clicked.
    FrmZendrelProbe::isRunning(*window) = true;
    emit preview()->sig_connExceedMax();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(logTexts().size(), lines) << "a session handles it in its tick";
    // Put back so that the window is not torn down with a session flag that no session stands
    // behind.
    FrmZendrelProbe::isRunning(*window) = false;
}

} // namespace
