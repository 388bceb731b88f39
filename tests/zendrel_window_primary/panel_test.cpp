// The primary test panel: which buttons show for a device type and where,
// the manual buttons and PTZ group that follow the matrix.
#include "primary_fixture.h"

#include "AppEvent.h"

#include <QGridLayout>
#include <QGroupBox>

namespace {

// Case i describes matrix row i, and device type i selects it, so the table needs at least
// MatrixRows entries: both loops index it by row.
struct LayoutCase
{
    const char *name;
    QVector<int> shown;           // primary ids switched on
    // Slots fill three rows downward before the next column, so slot k lands at row k % 3, column
    // k / 3. In "four", id 8 is slot 3 and so belongs at (0, 1). The point's x holds the row and
    // its y the column.
    QVector<QPoint> cells;        // (row, column) of each shown button, in id order
    bool manual[4];               // columns 9 to 12
    bool ptz;                     // column 13
};

using PrimaryPanel = PrimaryTest;

TEST_F(PrimaryPanel, ButtonsFollowTheMatrixRowColumnByColumn)
{
    const LayoutCase cases[] = {
        {"all nine", {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, {true, true, true, true}, true},
        {"LAN without radio", {0, 1, 2, 3, 4, 5}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}},
         {true, false, true, false}, false},
        {"four", {0, 2, 5, 8}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}}, {false, true, false, true}, true},
        {"none", {}, {}, {false, false, false, false}, false},
    };
    FrmZendrel *w = makeWindow();
    for (int row = 0; row < AppConfig::MatrixRows; ++row) {
        const LayoutCase &c = cases[row];
        // The whole row is cleared first, so a default left in the matrix cannot switch on a
        // button the case does not list.
        for (int col = 0; col < AppConfig::MatrixColumns; ++col)
            AppConfig::TestItemMatrix[row][col] = false;
        for (int id : c.shown)
            AppConfig::TestItemMatrix[row][id] = true;
        // Relies on the four manual columns lying next to each other from SyncTime on.
        for (int k = 0; k < 4; ++k)
            AppConfig::TestItemMatrix[row][SyncTime + k] = c.manual[k];
        AppConfig::TestItemMatrix[row][PtzMatrixColumn] = c.ptz;
    }
    w->show();
    auto *grid = qobject_cast<QGridLayout *>(child<QGroupBox>("grpBoxPrimaryTest")->layout());
    ASSERT_NE(grid, nullptr);
    const QVector<QPushButton *> buttons = FrmZendrelProbe::primaryButtons(*w);
    ASSERT_EQ(buttons.size(), 9);
    for (int row = 0; row < AppConfig::MatrixRows; ++row) {
        const LayoutCase &c = cases[row];
        // The device type picks the matrix row; a change of it or of the
        // matrix announces a new layout.
        FrmZendrelProbe::devType(*w) = row;
        // The checks follow with no event processing in between, so the window has to lay the
        // buttons out while the signal is being emitted.
        emit AppEvent::Instance()->sig_adjustPrimaryTestItemLayout();
        // A button that is switched off must leave the grid altogether; hiding it would still
        // count here.
        EXPECT_EQ(grid->count(), c.shown.size()) << c.name;
        for (int id = 0; id < 9; ++id) {
            // The index in the shown list is also the slot in cells; -1 means the button is
            // expected to be hidden.
            const int k = c.shown.indexOf(id);
            EXPECT_EQ(buttons[id]->isVisible(), k >= 0) << c.name << " button " << id;
            // Hidden buttons are held to this too: leaving the grid must neither disable a button
            // nor change its parent.
            EXPECT_TRUE(buttons[id]->isEnabled()) << c.name << " button " << id;
            EXPECT_EQ(buttons[id]->parentWidget(), child<QGroupBox>("grpBoxPrimaryTest")) << c.name;
            if (k < 0)
                continue;
            // No expected cell holds -1, so a position that is never filled in fails the
            // comparison.
            int r = -1, col = -1, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(buttons[id]), &r, &col, &rs, &cs);
            EXPECT_EQ(QPoint(r, col), c.cells[k]) << c.name << " button " << id;
        }
        const QVector<QPushButton *> manual = FrmZendrelProbe::manualButtons(*w);
        ASSERT_EQ(manual.size(), 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(manual[k]->isEnabled(), c.manual[k]) << c.name << " manual " << k;
        EXPECT_EQ(child<QGroupBox>("groupBoxPtz")->isEnabled(), c.ptz) << c.name;
    }
}

TEST_F(PrimaryPanel, ButtonsCarryTheirTextsAndShape)
{
    FrmZendrel *w = makeWindow();
    const QStringList texts = {"Loudspeaker Test(Q)",    "MIC Test(A)",          "White Light Test(Z)",
                               "Infrared Light Test(W)", "IRCut Night Test(S)",  "IRCut Day Test(X)",
                               "WIFI Signal Test(E)",    "4G Signal Test(D)",    "Switch Sensor Test(C)"};
    const QVector<QPushButton *> buttons = FrmZendrelProbe::primaryButtons(*w);
    ASSERT_EQ(buttons.size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(buttons[i]->text(), texts[i]);
        // Equal minimum and maximum sizes keep the layout from stretching a button.
        EXPECT_EQ(buttons[i]->minimumSize(), QSize(165, 40)) << i;
        EXPECT_EQ(buttons[i]->maximumSize(), QSize(165, 40)) << i;
        EXPECT_TRUE(buttons[i]->isCheckable());
        EXPECT_TRUE(buttons[i]->autoExclusive());
    }
}

} // namespace
