/*
 * Plain data without behaviour: the members' initializers give a usable start, so a caller sets
 * just what differs. Fixed-width integers and inline character arrays keep most records the same
 * on both sides of the library boundary, and the size checks at the end hold this at compile time.
 * Those checks see sizes, not offsets: swapping two fields of equal width passes them and still
 * breaks callers built against the old order.
 */
#pragma once
// Settings records given to the camera and result records read from it.
// Field order and widths are part of the exported interface.
#include <stdint.h>
#include <QString>
#include "KEnums.h"

struct KVideoPara {
    int32_t MainDefaultResolution = 0;
    int32_t SubDefaultResolution = 0;
    int32_t H265 = 0; // non-zero "H.265", zero "H.264", for both streams
    int32_t LockDefault = 0;
};

struct KVideoQualityHigh {
    int32_t Stream = 0; // 0 main, non-zero sub
    int32_t NoSave = 0;
    int32_t Framerate = 0;
    int32_t Bitrate = 0;
};

struct KAudioPara {
    int32_t Enable = 0;
    int32_t InputVolume = 0;
    int32_t OutputVolume = 0;
    int32_t LockDefault = 0;
};

struct KImagePara {
    int32_t Flip = 0;
    int32_t Mirror = 0;
    int32_t NTSC = 0; // non-zero "NTSC", zero "PAL"
    int32_t LockDefault = 0;
};

struct KLampPara {
    int32_t LampType = 0;
    int32_t DayNightSwitch = 0;
    // Not sent but part of the layout: without the two reserved fields LockDefault would move from
    // byte 16 to byte 8.
    int32_t Reserved1 = 0; // not sent
    int32_t Reserved2 = 0; // not sent
    int32_t LockDefault = 0;
};

struct KQwtPara {
    int32_t Enable = 0;
    int32_t IPAdaptive = 0;
    int32_t LockDefault = 0;
};

struct KOSDPara {
    int32_t Enable = 0;
    int32_t TimeTitleEnable = 0;
    int32_t TimeTitlePosition = 0;
    int32_t DateFormat = 0;
    int32_t TimeFormat = 0;
    int32_t ShowWeek = 0;
    int32_t ChannelTitleEnable = 0;
    int32_t ChannelTitlePosition = 0;
    // Filled through kSetText it holds 63 bytes and the NUL; the cut counts bytes, so it can split
    // a multi-byte UTF-8 character.
    char Text[64] = {};
    int32_t LockDefault = 0;
};

struct KAccountPara {
    char Name[32] = {};
    char Password[40] = {};
    int32_t LockDefault = 0;
};

struct KSystemPara {
    int32_t Language = 0;
    int32_t TimeZone = 0;
    char DeviceModel[32] = {};
    int32_t LockDefault = 0;
};

struct KSystemMaintenance {
    int32_t AutoReboot = 0;
    int32_t AutoRebootDay = 0;
    int32_t AutoRebootHour = 0;
    int32_t AutoRebootMin = 0;
    int32_t LockDefault = 0;
};

// The QString members own memory, so copy this as a C++ object and never with memset or memcpy.
// Its size depends on the Qt build, and it has no size check below.
struct KGB28181Para {
    bool Enable = false;
    int32_t SipLocalPort = 0;
    QString SipServerID;
    QString SipServerDomain;
    QString SipServerAddr;
    int32_t SipServerPort = 0;
    QString SipUserName;
    QString SipUserID;
    QString SipUserPwd;
    int32_t Stream = 0;    // 0 "Main", non-zero "Sub"
    int32_t Transport = 0; // 0 "TCP", non-zero "UDP"
    int32_t RegisterExpires = 0;
    int32_t RegisterInterval = 0;
    int32_t HeartbeatInterval = 0;
    int32_t HeartbeatTimeout = 0;
    QString VideoChn1ID;
    int32_t LockDefault = 0;
};

// Addresses are IPv4 addresses as unsigned 32-bit numbers.
struct KNetPara {
    int32_t Reserved = 0; // not sent
    int32_t DHCP = 0;
    uint32_t Address = 0;
    uint32_t Submask = 0;
    uint32_t GateWay = 0;
    uint32_t DNS = 0;
    int32_t LockDefault = 0;
};

struct KWifiData {
    int32_t Quality = 0;
    int32_t Signal = 0;
    int32_t Noise = 0;
};

struct K4GSignal {
    int32_t Reserved = 0; // left untouched by the parser
    int32_t Signal = 0;
    int32_t Noise = 0;
};

struct KStorageDisk {
    // The enumeration has a fixed 32-bit base, so it can carry a status that has no name in
    // KStorageStatus.
    KStorageStatus Status = KSTORAGE_NONE;
    int32_t PartitionNumber = 0;
    int32_t TotalSpace = 0;
    int32_t FreeSpace = 0;
};

// Type: 0 motion, 1 alarm input, 2 human shape, 3 sound, -1 any other.
struct KIPCAlarm {
    // Starts at -1 because 0 already means motion.
    int32_t Type = -1;
    int32_t Status = 0;
};

static_assert(sizeof(KVideoPara) == 16, "KVideoPara layout");
static_assert(sizeof(KVideoQualityHigh) == 16, "KVideoQualityHigh layout");
static_assert(sizeof(KAudioPara) == 16, "KAudioPara layout");
static_assert(sizeof(KImagePara) == 16, "KImagePara layout");
static_assert(sizeof(KLampPara) == 20, "KLampPara layout");
static_assert(sizeof(KQwtPara) == 12, "KQwtPara layout");
// Eight integers, the text and LockDefault: 32 + 64 + 4 = 100 bytes, without padding.
static_assert(sizeof(KOSDPara) == 8 * 4 + 64 + 4, "KOSDPara layout");
static_assert(sizeof(KAccountPara) == 32 + 40 + 4, "KAccountPara layout");
static_assert(sizeof(KSystemPara) == 4 + 4 + 32 + 4, "KSystemPara layout");
static_assert(sizeof(KSystemMaintenance) == 20, "KSystemMaintenance layout");
static_assert(sizeof(KNetPara) == 28, "KNetPara layout");
static_assert(sizeof(KWifiData) == 12, "KWifiData layout");
static_assert(sizeof(K4GSignal) == 12, "K4GSignal layout");
static_assert(sizeof(KStorageDisk) == 16, "KStorageDisk layout");
static_assert(sizeof(KIPCAlarm) == 8, "KIPCAlarm layout");
