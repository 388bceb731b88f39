#pragma once
// Result codes, states and enumerations of the camera SDK. The numeric values
// travel through the exported interface and must never change.
#include <stdint.h>

// Result of every SDK operation that reports one; 0 is success.
enum KRetError : int32_t {
    KRET_OK = 0,
    KRET_FAILED = 1,
    KRET_INVALID_ARG = 2,
    KRET_NOT_CONNECTED = 3,
    KRET_STREAM_NOT_CONNECTED = 4,
    KRET_WRONG_DEVICE = 5,
    KRET_NO_BUFFER = 6,
    KRET_CORRUPTED_DATA = 7,
    KRET_TIMEOUT = 8,
    KRET_BUILD_MSG_FAILED = 9,
    KRET_PARSE_FAILED = 10,
    KRET_LIB_ERROR = 11,
    KRET_ALREADY_INIT = 12,
    KRET_NOT_INIT = 13,
    KRET_NOTHING_TO_DO = 14,
    KRET_UNSUPPORTED = 15,
    KRET_DEVICE_BUSY = 16,
    KRET_CONN_LIMIT = 17,
    KRET_NO_FRAME = 18,
};

// State of the connection to a camera (and of each per-stream connection).
enum KChannelStatus : uint16_t {
    KCS_UNCONNECTED = 0,
    KCS_CONNECTED = 1,
    KCS_NO_SERVICE = 2,
    KCS_CONN_LIMIT = 3,
    KCS_UNAUTHORIZED = 4,
    KCS_AUTH_FAILED = 5,
    KCS_CONNECT_TIMEOUT = 6,
    KCS_CLOSED_LOCAL = 7,
    KCS_CLOSED_REMOTE = 8,
    KCS_ABNORMAL_DISCONNECT = 9,
    KCS_OUT_OF_MEMORY = 10,
    KCS_UPGRADING = 11,
    KCS_INVALID_DEVICE_ID = 12,
    KCS_INVALID_KEY = 13,
    KCS_CLOSED_BY_USER = 14,
    KCS_PROTOCOL_NOT_OFFERED = 15,
    KCS_CONNECTING = 16,
    KCS_FAILED = 17,
};

// Local activity on a device object.
enum KDevStatus : int32_t {
    KDEV_IDLE = 0,
    KDEV_UPGRADING = 1,
    KDEV_IMPORTING = 2,
};

// Command protocol of a camera; chooses the driver. Any value other than
// 0 and 1 selects the ONVIF device (the ONVIF search gives 2).
enum KLanP2PCmdProto : int32_t {
    KPROTO_DORC = 0,
    KPROTO_VUKC = 1,
    KPROTO_ONVIF = 2,
};

// How the media of a camera are fetched.
enum KTransportProtocol : int32_t {
    KTRANS_PER_STREAM = 1,
    KTRANS_RTSP = 2,
    KTRANS_VUKP = 4,
};

// Bits of KDevSrchUserData::NetProtocolSet.
enum KNetProtocolBit : int32_t {
    KNETPROTO_RTSP = 0x04,
    KNETPROTO_DORC = 0x10,
    KNETPROTO_PER_STREAM = 0x20,
    KNETPROTO_VUKP = 0x80,
};

// Transport of a camera from its offered protocols: the command session of
// the vukp protocol wins, then per-stream connections, then RTSP.
inline KTransportProtocol transportFromProtocolSet(int protocolSet)
{
    if (protocolSet & KNETPROTO_VUKP)
        return KTRANS_VUKP;
    if (protocolSet & KNETPROTO_PER_STREAM)
        return KTRANS_PER_STREAM;
    if (protocolSet & KNETPROTO_RTSP)
        return KTRANS_RTSP;
    return KTRANS_PER_STREAM;
}

// Progress steps of a package import.
enum KImportFileStep : int32_t {
    KIMPORT_REQUESTED = 0,
    KIMPORT_REQUEST_FAILED = 1,
    KIMPORT_UPLOAD_REQUESTING = 2,
    KIMPORT_UPLOAD_START_FAILED = 3,
    KIMPORT_UPLOAD_STARTED = 4,
    KIMPORT_UPLOADING = 5,
    KIMPORT_UPLOAD_FINISHED = 6,
    KIMPORT_UPLOAD_FAILED = 7,
    KIMPORT_CHECK_FAILED = 8,
};

// Progress steps of a firmware upgrade (a 16-bit value).
enum KUpgradeFirmwareStep : uint16_t {
    KUPGRADE_REQUESTED = 0,
    KUPGRADE_REQUEST_FAILED = 1,
    KUPGRADE_UPLOAD_REQUESTING = 2,
    KUPGRADE_UPLOAD_START_FAILED = 3,
    KUPGRADE_UPLOAD_STARTED = 4,
    KUPGRADE_UPLOADING = 5,
    KUPGRADE_UPLOAD_FINISHED = 6,
    KUPGRADE_UPLOAD_FAILED = 7,
    KUPGRADE_CHECK_FAILED = 8,
    KUPGRADE_BURN_REQUESTING = 9,
    KUPGRADE_BURN_REQUEST_FAILED = 10,
    KUPGRADE_BURN_STARTED = 11,
    KUPGRADE_BURNING = 12,
    KUPGRADE_BURN_FINISHED = 13,
};

// PTZ commands; 0 to 15 equal the camera protocol's own numbering.
enum KPtzCommand : int32_t {
    KPTZ_STOP = 0,
    KPTZ_UP = 1,
    KPTZ_DOWN = 2,
    KPTZ_LEFT = 3,
    KPTZ_RIGHT = 4,
    KPTZ_LEFT_UP = 5,
    KPTZ_LEFT_DOWN = 6,
    KPTZ_RIGHT_UP = 7,
    KPTZ_RIGHT_DOWN = 8,
    KPTZ_FOCUS_NEAR = 9,
    KPTZ_FOCUS_FAR = 10,
    KPTZ_ZOOM_TELE = 11,
    KPTZ_ZOOM_WIDE = 12,
    KPTZ_LENS_INIT = 13,
    KPTZ_FOCUS_LOCK = 14,
    KPTZ_RESET = 15,
    KPTZ_PRESET_ADD = 16,
    KPTZ_PRESET_DEL = 17,
    KPTZ_PRESET_CALL = 18,
    KPTZ_DORC_ONLY = 19,
};

// Lamp selector of the lamp factory test; passed to the libraries unchanged.
enum KLampType : int32_t {
    KLAMP_INFRARED = 0,
    KLAMP_WHITE = 1,
};

// State of the storage card; other values are the camera's own status.
enum KStorageStatus : int32_t {
    KSTORAGE_NONE = 0,
    KSTORAGE_NO_INFO = 2,
};

static_assert(sizeof(KRetError) == 4, "KRetError is 32-bit");
static_assert(sizeof(KChannelStatus) == 2, "KChannelStatus is a 16-bit word");
static_assert(sizeof(KDevStatus) == 4, "KDevStatus is 32-bit");
static_assert(sizeof(KLanP2PCmdProto) == 4, "KLanP2PCmdProto is 32-bit");
static_assert(sizeof(KTransportProtocol) == 4, "KTransportProtocol is 32-bit");
static_assert(sizeof(KImportFileStep) == 4, "KImportFileStep is 32-bit");
static_assert(sizeof(KUpgradeFirmwareStep) == 2, "KUpgradeFirmwareStep is 16-bit");
static_assert(sizeof(KPtzCommand) == 4, "KPtzCommand is 32-bit");
static_assert(sizeof(KLampType) == 4, "KLampType is 32-bit");
static_assert(sizeof(KStorageStatus) == 4, "KStorageStatus is 32-bit");
