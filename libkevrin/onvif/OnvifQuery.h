#pragma once
// Reads one SOAP reply of an ONVIF device and fills the result records.
#include "OnvifRecords.h"

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QString>

class OnvifQuery : public QObject
{
    Q_OBJECT
public:
    // Replies larger than this are refused unparsed.
    static constexpr int kMaxReplyBytes = 1024 * 1024;
    // Replies nesting elements this deep are refused unparsed (SOAP replies
    // need about a dozen levels).
    static constexpr int kMaxDepth = 64;
    // Replies with an element carrying more attributes than this are refused
    // unparsed (cameras send a handful).
    static constexpr int kMaxAttributes = 256;
    // Addresses longer than this (service, stream, snapshot, subscription
    // and discovery addresses) are refused with a Warning and read as none.
    static constexpr int kMaxAddressChars = 4096;

    explicit OnvifQuery(QObject* parent = nullptr);

    // Loads `data`, or the file `fileName` when that is not empty, and parses it.
    // False for an unreadable, empty, oversized, too deeply nested or malformed
    // reply, for one with an element of too many attributes, and for one
    // carrying a document type declaration in any encoding (SOAP forbids it;
    // it is where entity expansion attacks live). The reply is read in the
    // encoding its bytes and its XML declaration name (OnvifReplyText.h).
    bool setData(const QByteArray& data, const QString& fileName);
    // Why setData refused the reply (bounded, never the reply's bytes);
    // empty after an accepted one or an unreadable file.
    QString refusal() const;
    // The prefix the root element declares for namespace `ns`; empty when none.
    QString prefixFor(const char* ns) const;

    QString getElementText(const QString& name, const QString& prefix);
    QString getChildText(QDomElement parent, const QString& name);
    void getRange(const QString& name, double* min, double* max);
    // Byte searches of the reply's text: the value found, with its references
    // decoded once and alike with the tree, or "-1" when there is none (always
    // for a reply setData refused).
    QString getValueBetween(const QString& name);
    QString getValueByName(const QString& name);
    QString getValueByTag(const QString& name);
    void fixOnvifAddr(QString& addr);

    void parseProbeMatch(OnvifDeviceInfo& info, const QString& senderIp);
    void parseDeviceInformation(OnvifDeviceInfo& info);
    OnvifServiceAddrs parseCapabilities();
    OnvifServiceAddrs parseServices();
    QList<OnvifProfileInfo> parseProfiles();
    QList<OnvifPresetInfo> parsePresets();
    QList<OnvifVideoSource> parseVideoSources();
    void parseImagingOptions(OnvifImageSetting& setting);
    void parseImagingSettings(OnvifImageSetting& setting);
    QString parseStreamUri();
    QString parseSnapshotUri();
    QString parseSubscriptionAddress();
    OnvifEventInfo parsePullMessages();

    QByteArray data;
    QString discoveryPrefix;
    QString schemaPrefix;
    QString addressingPrefix;
    QString devicePrefix;
    QString mediaPrefix;
    QString eventsPrefix;
    QString ptzPrefix;
    QDomDocument document;

private:
    static QString tag(const QString& prefix, const QString& name);
    // `addr`, or none with a Warning naming `what` when it is beyond its bound.
    static QString bounded(const QString& addr, const char* what);
    QDomNodeList elements(const QString& prefix, const QString& name) const;
    void learnPrefixes();

    QString refused;
    bool accepted = false;
    QString text;   // the accepted reply's decoded text, which the byte searches read
};
