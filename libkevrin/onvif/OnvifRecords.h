#pragma once
// Result records of the ONVIF client, filled by the reply reader.
#include <QMetaType>
#include <QString>

// One camera found by WS-Discovery or described by GetDeviceInformation.
struct OnvifDeviceInfo {
    QString onvifAddr;        // service address from the ProbeMatch; the key within a search cycle
    QString ip;               // dotted IPv4 address taken from onvifAddr
    QString name;             // last path part of the "name" scope
    QString location;         // last path part of the "location" scope
    QString hardware;         // last path part of the "hardware" scope
    QString manufacturer;
    QString model;
    QString firmwareVersion;
    QString serialNumber;     // in search results the manager sets it to onvifAddr
    QString hardwareId;
};
Q_DECLARE_METATYPE(OnvifDeviceInfo)

struct OnvifServiceAddrs {
    QString deviceAddr;
    QString mediaAddr;
    QString media2Addr;
    QString imagingAddr;
    QString eventsAddr;
    QString analyticsAddr;
    QString ptzAddr;
};

// One media profile; the Min/Max pairs are the pan, tilt and zoom limits of its PTZ configuration.
struct OnvifProfileInfo {
    QString token;
    QString name;
    QString fixed;
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
    double zMin = 0;
    double zMax = 0;
};

struct OnvifPresetInfo {
    QString token = QStringLiteral("1");
    QString name = QStringLiteral("ptz1");
    double x = 0;
    double y = 0;
    double z = 0;
};

struct OnvifVideoSource {
    QString token = QStringLiteral("VideoSource_1");
    double framerate = 0;
    int width = 0;
    int height = 0;
    double brightness = 0;
    double colorSaturation = 0;
    double contrast = 0;
    double sharpness = 0;
};

struct OnvifImageSetting {
    double brightness = 0;
    double brightnessMin = 0;
    double brightnessMax = 0;
    double colorSaturation = 0;
    double colorSaturationMin = 0;
    double colorSaturationMax = 0;
    double contrast = 0;
    double contrastMin = 0;
    double contrastMax = 0;
    double sharpness = 0;
    double sharpnessMin = 0;
    double sharpnessMax = 0;
};

struct OnvifEventInfo {
    QString terminationTime;
    QString sourceName;
    QString sourceValue;
    QString dataName;
    QString dataValue;
};
Q_DECLARE_METATYPE(OnvifEventInfo)
