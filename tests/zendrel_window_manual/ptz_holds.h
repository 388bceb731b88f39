#pragma once
// The press-and-hold controls of the PTZ group and the commands the window sent.
#include "manual_fixture.h"

namespace manualtest {

inline const int kSpeed = 128;

// The press-and-hold controls and the command each press sends.
struct Hold
{
    const char *button;
    int cmd;
};
inline const Hold kHolds[] = {
    {"btnPtzUp", 1},         {"btnPtzDown", 2},         {"btnPtzLeft", 3},        {"btnPtzRight", 4},
    {"btnZoomIncrease", 11}, {"btnZoomDecrease", 12}, {"btnFocusIncrease", 10}, {"btnFocusDecrease", 9},
};

inline QList<PtzAtCamera> sentPtz(SetupLog &log, const QString &serial)
{
    QList<PtzAtCamera> out;
    for (const SetupLog::Sent &s : log.sent(CMD_PTZ_CONTROL)) {
        EXPECT_EQ(s.var1.toString(), serial);
        EXPECT_FALSE(s.var3.isValid());
        const DevPtzPara p = s.var2.value<DevPtzPara>();
        out << PtzAtCamera{p.cmd, p.speed, p.value};
    }
    return out;
}

} // namespace manualtest
