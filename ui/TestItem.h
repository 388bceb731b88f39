#pragma once
// The test items a station runs on a camera. The ids are stored in the plans
// and index the columns of the test-item matrix; ids 0-8 are also the primary
// test buttons.
enum TestItem : int {
    LouderSpeakerTest = 0,
    MicTest = 1,
    WhiteLightTest = 2,
    InfraredLightTest = 3,
    IRCutNightTest = 4,
    IRCutDayTest = 5,
    WifiSignalTest = 6,
    Signal4GTest = 7, // "4GSignalTest"
    SwitchSensorTest = 8,
    SyncTime = 9,
    TFCardFormat = 10,
    FactoryReset = 11,
    Print = 12,
    PtzLeft = 13,
    PtzRight = 14,
    PtzUP = 15,
    PtzDown = 16,
    PtzReset = 17,
};

enum {
    TestItemCount = 18,
    PrimaryTestCount = 9,
    // The matrix column that switches the five PTZ items together.
    PtzMatrixColumn = 13,
};

// The matrix column of an item; -1 for an id outside 0-17.
inline int testItemMatrixColumn(int item)
{
    if (item < 0 || item >= TestItemCount)
        return -1;
    return item >= PtzLeft ? int(PtzMatrixColumn) : item;
}
