#pragma once
// The commands the program sends to its two command workers and the
// argument records that travel with them inside QVariant.
#include <QMetaType>
#include <QString>

#include "KParams.h"

// Connection and stream commands, run by IPCDaemonWorker. var1 is always the
// camera's serial number.
enum DaemonCommand : int {
    CMD_DELETE_IPC = 0,           // var2: park id (optional)
    CMD_LAN_SET_FACTORY_TEST = 1, // var2: mode
    CMD_CONNECT = 2,
    CMD_RECONNECT = 3,
    CMD_DISCONNECT = 4,
    CMD_OPEN_STREAM = 5,   // var2: channel, var3: stream type
    CMD_CLOSE_STREAM = 6,  // var2: channel, var3: stream type
    CMD_REOPEN_STREAM = 7, // var2: channel, var3: stream type
};

// Test and set-up commands, run one at a time by IPCSetupWorker.
enum SetupCommand : int {
    CMD_PTZ_CONTROL = 0,
    CMD_SYNC_TIME = 1,
    CMD_FULL_RECOVERY = 2,
    CMD_FORMAT_TFCARD = 3,
    CMD_RESET_CONN_PARAM = 4,
    CMD_IMPORT_FILE = 5,
    CMD_GET_SD_CARD_INFO = 6,
    CMD_CHECK_VERSION = 7,
    CMD_CHECK_DEV_TYPE = 8,
    CMD_TEST_LOUDSPEAKER = 9,
    CMD_TEST_WHITELIGHT = 10,
    CMD_TEST_INFRARED_LIGHT = 11,
    CMD_TEST_WIFI_SIGNAL = 12,
    CMD_TEST_MIC = 13,
    CMD_TEST_IRCUT_NIGHT = 14,
    CMD_TEST_IRCUT_DAY = 15,
    CMD_TEST_4G_SIGNAL = 16,
    CMD_TEST_SWITCH_SENSOR = 17,
    CMD_CHECK_IMPORT_FILE = 18,
    CMD_SET_VIDEO_QUALITY_HIGH = 19,
    CMD_PRINT_TEST_LOG = 20,
};

struct DevPtzPara
{
    int cmd = 0;   // KPtzCommand
    int speed = 0;
    int value = 0; // preset number of the preset commands
};

// The camera's network fitting; also the row of the test-item matrix.
enum class IPCNetSupport : int {
    LAN = 0,
    WLAN = 1,
    LAN_WLAN = 2,
    LAN_4G = 3,
};

struct ImportFilePara
{
    bool importConfig = false;
    bool importCustom = false;
    QString configFile;
    QString customFile;
};

Q_DECLARE_METATYPE(DaemonCommand)
Q_DECLARE_METATYPE(SetupCommand)
Q_DECLARE_METATYPE(DevPtzPara)
Q_DECLARE_METATYPE(IPCNetSupport)
Q_DECLARE_METATYPE(ImportFilePara)
Q_DECLARE_METATYPE(KWifiData)
Q_DECLARE_METATYPE(K4GSignal)

// Registers every command and argument type under its own name, so that
// queued connections can copy them. Safe to call more than once.
void registerIPCMetaTypes();
