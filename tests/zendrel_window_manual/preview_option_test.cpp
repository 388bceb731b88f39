// The automatic preview option: the way of working it switches to.
#include "manual_fixture.h"

#include <QCheckBox>

namespace {

TEST_F(ManualTest, AutoPreviewSwitchesTheWayOfWorking)
{
    makeWindow();
    // The window has to be shown, because isVisible() on a child stays false while its top-level
    // window is hidden.
    window->show();
    auto *autoPreview = child<QCheckBox>("cbAutoPreview");
    // A check box signals only a change, so if it started unchecked, the next step would test
    // nothing.
    ASSERT_TRUE(autoPreview->isChecked());
    autoPreview->setChecked(false);
    EXPECT_FALSE(AppConfig::EnableAutoPreview);
    EXPECT_FALSE(child<QWidget>("btnExecute")->isEnabled());
    EXPECT_TRUE(child<QWidget>("btnSearch")->isVisible());
    EXPECT_TRUE(child<QWidget>("tableWidget")->isVisible());
    autoPreview->setChecked(true);
    EXPECT_TRUE(AppConfig::EnableAutoPreview);
    EXPECT_TRUE(child<QWidget>("btnExecute")->isEnabled());
}

} // namespace
