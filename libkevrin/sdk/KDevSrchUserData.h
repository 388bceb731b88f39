#pragma once
// One camera as a search found it or as its system information read it.
// The layout is shared with the main program and the outside media library.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <QMetaType>
#include "KEnums.h"
#include "kevrin_export.h"

enum : uint32_t {
    KDEVICE_TYPE_IPC = 0xA0000001u,
    KDEVICE_TYPE_NVR = 0xA0000002u,
};

// Most streams, channels or lenses a device may have. Counts in a camera's
// search answer are held within 0 and this, as they size loops and buffers.
enum : int32_t { KDEVICE_MAX_STREAMS = 256 };

// SearchSource values besides the kinds the second protocol's LAN service reports.
enum : int32_t {
    KSEARCH_SOURCE_RAW_ETHERNET = 8,
    KSEARCH_SOURCE_ONVIF = 16,
};

// Most cameras the SDK's search keeps at a time; anyone on the LAN may answer,
// so every holder of search answers keeps no more than this.
enum : int32_t { KSEARCH_MAX_CAMERAS = 4096 };

struct KDevSrchUserData {
    uint32_t DeviceType;
    char DeviceModel[32];
    char DeviceModel2[32];
    char DeviceName[32];
    char SoftwareVersion[24];
    char MAC[20];
    char CloudID[36];
    char SerialNo[32];
    int32_t Port;
    int32_t DHCP;
    char Address[16];
    char Submask[16];
    char GateWay[16];
    char DNS[16];
    int32_t QWTEnable;
    int32_t IPAdaptive;
    int32_t LampType;
    int32_t DayNightSwitch;
    int32_t P2PEnable;
    char P2PPID[32];
    char P2PQRCode[128];
    uint64_t DeviceRunTime;
    uint64_t SearchTick;
    int32_t EthSupport;
    int32_t WifiSupport;
    int32_t CellularSupport;
    int32_t LensCount;
    int32_t NetType;
    int32_t RTSPPort;
    int32_t HTTPPort;
    int32_t P2PType;
    int32_t ChannelNum;
    int32_t StreamNumPerChannel;
    int32_t StreamCount;
    int32_t NetProtocolSet;
    int32_t VUKPVersion;
    int32_t FactoryTestMode;
    int32_t SearchSource;
    int32_t AdapterValue;
    uint8_t SearchContext[128];
    int32_t SearchContextLen;
    int32_t CmdProto; // KLanP2PCmdProto
    int32_t Upgrading;

    KDevSrchUserData()
    {
        memset(static_cast<void *>(this), 0, sizeof(*this));
        DeviceType = KDEVICE_TYPE_IPC;
        RTSPPort = 554;
        HTTPPort = 80;
        ChannelNum = 1;
        StreamNumPerChannel = 2;
        StreamCount = 2;
        NetProtocolSet = 55;
        VUKPVersion = 0x10001;
    }
};

Q_DECLARE_METATYPE(KDevSrchUserData)

// Registers the record under the name "KDevSrchUserData" so that it can travel
// in queued signals; safe to call more than once. Answers the type id.
KEVRIN_EXPORT int kRegisterDevSrchUserDataMetaType();

#define K_LAYOUT(field, off) static_assert(offsetof(KDevSrchUserData, field) == (off), #field " offset")
K_LAYOUT(DeviceType, 0);
K_LAYOUT(DeviceModel, 4);
K_LAYOUT(DeviceModel2, 36);
K_LAYOUT(DeviceName, 68);
K_LAYOUT(SoftwareVersion, 100);
K_LAYOUT(MAC, 124);
K_LAYOUT(CloudID, 144);
K_LAYOUT(SerialNo, 180);
K_LAYOUT(Port, 212);
K_LAYOUT(DHCP, 216);
K_LAYOUT(Address, 220);
K_LAYOUT(Submask, 236);
K_LAYOUT(GateWay, 252);
K_LAYOUT(DNS, 268);
K_LAYOUT(QWTEnable, 284);
K_LAYOUT(IPAdaptive, 288);
K_LAYOUT(LampType, 292);
K_LAYOUT(DayNightSwitch, 296);
K_LAYOUT(P2PEnable, 300);
K_LAYOUT(P2PPID, 304);
K_LAYOUT(P2PQRCode, 336);
K_LAYOUT(DeviceRunTime, 464);
K_LAYOUT(SearchTick, 472);
K_LAYOUT(EthSupport, 480);
K_LAYOUT(WifiSupport, 484);
K_LAYOUT(CellularSupport, 488);
K_LAYOUT(LensCount, 492);
K_LAYOUT(NetType, 496);
K_LAYOUT(RTSPPort, 500);
K_LAYOUT(HTTPPort, 504);
K_LAYOUT(P2PType, 508);
K_LAYOUT(ChannelNum, 512);
K_LAYOUT(StreamNumPerChannel, 516);
K_LAYOUT(StreamCount, 520);
K_LAYOUT(NetProtocolSet, 524);
K_LAYOUT(VUKPVersion, 528);
K_LAYOUT(FactoryTestMode, 532);
K_LAYOUT(SearchSource, 536);
K_LAYOUT(AdapterValue, 540);
K_LAYOUT(SearchContext, 544);
K_LAYOUT(SearchContextLen, 672);
K_LAYOUT(CmdProto, 676);
K_LAYOUT(Upgrading, 680);
#undef K_LAYOUT
static_assert(sizeof(KDevSrchUserData) == 688, "KDevSrchUserData size");
