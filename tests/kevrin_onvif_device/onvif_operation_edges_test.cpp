// Edge cases of the device management operations against the scripted camera.
#include "log_capture.h"
#include "operation_support.h"

#include <QSignalSpy>

namespace {

using OperationEdges = CameraDeviceTest;

// Swapping the fixture behind the GetNTP knob lets one camera play two configurations. The text is
// the element's label plus its value, so a caller can tell an address from a name. With the second
// fixture the DNSname label stays and nothing follows the colon, so an empty value does not give
// an empty text.
TEST_F(OperationEdges, NtpAnswerTextsNameWhatTheCameraHolds)
{
    camera.setKnob(QStringLiteral("GetNTP"), {{"fixture", "GetNTPIpv4.xml"}});
    EXPECT_EQ(other->getNtp(), QStringLiteral("IPv4Address:10.1.2.3"));
    camera.setKnob(QStringLiteral("GetNTP"), {{"fixture", "GetNTPNone.xml"}});
    EXPECT_EQ(other->getNtp(), QStringLiteral("DNSname:"));
}

// No getServices has run here, so no media address is known. Both getters must then return
// something empty without putting a request on the wire, which the last check proves.
TEST_F(OperationEdges, MediaOperationsBeforeServicesSendNothing)
{
    EXPECT_TRUE(base->getProfiles().isEmpty());
    EXPECT_TRUE(base->getStreamUri(QStringLiteral("Profile_1")).isEmpty());
    EXPECT_TRUE(camera.requests().isEmpty());
}

// The return value alone does not show a failure: after a refused request for Profile_2 the caller
// still receives the address read for Profile_1. The failure shows up in receiveError instead.
TEST_F(OperationEdges, FailedStreamRequestKeepsTheEarlierAddress)
{
    // getStreamUri goes to the media address learned here. Without this call it would send nothing
    // and `first` would be empty.
    ASSERT_TRUE(base->getServices());
    const QString first = base->getStreamUri(QStringLiteral("Profile_1"));
    ASSERT_TRUE(first.startsWith(QLatin1String("rtsp://")));
    // Created after the good request, so the count of 1 below belongs to the refused one alone.
    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    camera.setKnob(QStringLiteral("GetStreamUri"), {{"status", 500}, {"fault", true}});
    EXPECT_EQ(base->getStreamUri(QStringLiteral("Profile_2")), first);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("获取视频地址 -> 错误标识: ")));
    // Silence ends in a time-out rather than an HTTP status, a second way to fail that must leave
    // the stored address alone too.
    camera.setKnob(QStringLiteral("GetStreamUri"), {{"silence", true}});
    EXPECT_EQ(base->getStreamUri(QStringLiteral("Profile_2")), first);
}

// Two failures with different verdicts: a body that cannot be parsed still gives true, while HTTP
// 500 gives false and one receiveError. In both cases no address is stored, so a caller that needs
// the media address has to look at getMediaAddr as well.
TEST_F(OperationEdges, ServicesAnswerThatIsNoXmlStoresNothing)
{
    camera.setKnob(QStringLiteral("GetServices"), {{"body", "<not xml"}});
    EXPECT_TRUE(base->getServices());   // the check passed: a body arrived
    EXPECT_TRUE(device->getMediaAddr().isEmpty());
    // Placed after the unparsable answer, so only the HTTP 500 is counted.
    QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
    camera.setKnob(QStringLiteral("GetServices"), {{"status", 500}, {"fault", true}});
    EXPECT_FALSE(base->getServices());
    EXPECT_TRUE(device->getMediaAddr().isEmpty());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("获取服务文件 -> 错误标识: ")));
}

// setNetConfig checks its values before the first of its requests goes out. A config lacking one
// of these four must not be applied in part, so the camera sees nothing.
TEST_F(OperationEdges, NetConfigMissingAValueSendsNothing)
{
    // A pointer to member lets one loop body clear a different field in each pass.
    for (QString OnvifNetConfig::*field :
         {&OnvifNetConfig::gateway, &OnvifNetConfig::hostName, &OnvifNetConfig::ipAddress, &OnvifNetConfig::netmask}) {
        // A new config in each pass keeps the cleared fields from piling up.
        OnvifNetConfig config;
        config.*field = QString();
        EXPECT_FALSE(device->setNetConfig(config));
    }
    // Checked once after the loop, which covers all four passes, since the camera keeps its list
    // of requests.
    EXPECT_TRUE(camera.requests().isEmpty());
}

// A default-constructed QDateTime is invalid. With the second argument left out the call sets the
// time by hand, so it has no usable value to send and must be refused beforehand.
TEST_F(OperationEdges, InvalidManualTimeSendsNothing)
{
    EXPECT_FALSE(device->setDateTime(QDateTime()));
    EXPECT_TRUE(camera.requests().isEmpty());
}

// A camera's UTC time is shown in the zone it names (POSIX: "CST-8" is 8 hours
// east of UTC), daylight saving included; a daylight-saving part that cannot
// be followed leaves standard time and a Warning. Only an answer without a
// UTC time or a POSIX zone falls back to China time unless the zone says
// "GMT-08".
TEST_F(OperationEdges, DeviceTimeIsShownInTheCamerasZone)
{
    // The rows vary one answer whose UTC time is 2024-01-02 03:04:05. EST5EDT in January is five
    // hours behind, giving 22:04:05 on the day before; in July it is four behind, giving 23:04:05.
    // The AEST rows are the southern case: January has daylight time, 03:04:05 plus 11 hours is
    // 14:04:05, and July has plus 10, 13:04:05.
    const struct {
        const char* zone;     // nullptr: the answer has no zone
        // Replaces the month 1 of the answer. "13" makes a date that does not exist, and the raw
        // fields are then shown instead of a time.
        const char* month;
        bool utc;             // the answer keeps its UTCDateTime
        const char* shown;
        const char* warning;  // in the Warning line; nullptr: none
    } rows[] = {
        {"CST-8", "1", true, "2024-01-02 11:04:05 CST-8", nullptr},
        {"UTC0", "1", true, "2024-01-02 03:04:05 UTC0", nullptr},
        {"GMT0", "1", true, "2024-01-02 03:04:05 GMT0", nullptr},
        {"GMT-08:00", "1", true, "2024-01-02 11:04:05 GMT-08:00", nullptr},
        {"EST5EDT,M3.2.0,M11.1.0", "1", true, "2024-01-01 22:04:05 EST5EDT,M3.2.0,M11.1.0", nullptr},
        {"EST5EDT,M3.2.0,M11.1.0", "7", true, "2024-07-01 23:04:05 EST5EDT,M3.2.0,M11.1.0", nullptr},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "1", true, "2024-01-02 04:04:05 CET-1CEST,M3.5.0,M10.5.0/3", nullptr},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "7", true, "2024-07-02 05:04:05 CET-1CEST,M3.5.0,M10.5.0/3", nullptr},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "1", true, "2024-01-02 14:04:05 AEST-10AEDT,M10.1.0,M4.1.0/3", nullptr},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "7", true, "2024-07-02 13:04:05 AEST-10AEDT,M10.1.0,M4.1.0/3", nullptr},
        {"<+0530>-5:30", "1", true, "2024-01-02 08:34:05 <+0530>-5:30", nullptr},
        // Daylight time that cannot be followed: standard time, said once.
        {"CET-1CEST", "7", true, "2024-07-02 04:04:05 CET-1CEST",
         "camera time zone \"CET-1CEST\" cannot be followed (daylight-saving time without the rules of its "
         "switches): its time is shown in standard time"},
        {"CET-1CEST,M13.5.0,M10.5.0", "7", true, "2024-07-02 04:04:05 CET-1CEST,M13.5.0,M10.5.0",
         "(unreadable daylight-saving rule): its time is shown in standard time"},
        // Without a UTC time or a POSIX zone: the old rule on the first fields.
        {"CST-8", "1", false, "2024-01-02 19:04:05 CST-8", nullptr},
        {"GMT-08", "1", false, "2024-01-02 11:04:05 GMT-08", nullptr},
        {"Asia/Shanghai", "1", true, "2024-01-02 11:04:05 Asia/Shanghai",
         "camera time zone \"Asia/Shanghai\" cannot be followed (no standard time name and offset): its time "
         "is shown by the fallback rule"},
        // Read once from its markup, and sent back as the camera wrote it.
        {"<+0330>", "1", true, "2024-01-02 11:04:05 <+0330>",
         "camera time zone \"<+0330>\" cannot be followed (no standard time name and offset): its time is shown by "
         "the fallback rule"},
        {nullptr, "1", true, "tt:Year:2024  tt:Month:1  tt:Day:2  tt:Hour:3  tt:Minute:4  tt:Second:5", nullptr},
        {"CST-8", "13", true,
         "tt:Year:2024  tt:Month:13  tt:Day:2  tt:Hour:3  tt:Minute:4  tt:Second:5  tt:TZ:CST-8", nullptr},
    };
    LogCapture log;
    // Read once and copied for each row, so the edits of one row never reach the next.
    const QString reply = camera.replyText(QStringLiteral("GetSystemDateAndTime.xml"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        QString answer = reply;
        // The whole element is replaced, so a null zone leaves no TZ element at all rather than an
        // empty one. Escaping is needed for zones such as "<+0530>-5:30", whose brackets would
        // otherwise be read as a tag.
        answer.replace(QStringLiteral("<tt:TZ>CST-8</tt:TZ>"),
                       row.zone ? QStringLiteral("<tt:TZ>%1</tt:TZ>").arg(QString(QLatin1String(row.zone)).toHtmlEscaped())
                                : QString());
        // QString::replace changes every match, so each date in the answer that has month 1 moves
        // along.
        answer.replace(QStringLiteral("<tt:Month>1</tt:Month>"),
                       QStringLiteral("<tt:Month>%1</tt:Month>").arg(QLatin1String(row.month)));
        // Worked through: the local time 11:04:05 taken as UTC plus 8 hours gives 19:04:05 for
        // "CST-8", while "GMT-08" is not shifted and stays 11:04:05.
        if (!row.utc) {
            // Only the local time is left, and the old rule reads it as UTC.
            const int from = answer.indexOf(QLatin1String("<tt:UTCDateTime>"));
            // The cut ends where the local time begins, so the UTC element goes with everything up
            // to its neighbour.
            const int to = answer.indexOf(QLatin1String("<tt:LocalDateTime>"));
            answer.remove(from, to - from);
        }
        camera.setKnob(QStringLiteral("GetSystemDateAndTime"), {{"body", answer}});
        // Drops what earlier rows logged, including their setDateTime calls; the count below must
        // be this row's alone.
        log.clear();
        EXPECT_EQ(device->getDateTime(), QLatin1String(row.shown));
        // Only lines with this tag count, so a Warning from elsewhere cannot fail the row.
        const QStringList warnings = log.warnings().filter(QStringLiteral("(onvoth)"));
        if (row.warning) {
            // Must be fatal, because the next check reads the first entry of the list.
            ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(warnings.at(0).contains(QLatin1String(row.warning))) << warnings.at(0).toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
        }
        // An answer without a zone leaves nothing to compare with what is sent back.
        if (!row.zone)
            continue;
        // The zone read is what an NTP setting sends back.
        ASSERT_TRUE(device->setDateTime(QDateTime::currentDateTimeUtc(), true));
        // The last request is the one setDateTime has just made; the ones before it are reads and
        // earlier rows.
        const QString sent = camera.requests().last().value(QStringLiteral("body")).toString();
        // Compared in escaped form: "<+0330>" has to travel as &lt;+0330&gt;, so the value is
        // unescaped once on reading and escaped once on sending. The leading quote and bracket are
        // the end of the TZ start tag.
        EXPECT_TRUE(sent.contains(QStringLiteral("\">%1</TZ>").arg(QString(QLatin1String(row.zone)).toHtmlEscaped())))
            << sent.toStdString();
    }
}

TEST_F(OperationEdges, ValuesWithMarkupStayText)
{
    // Holds the five characters XML reserves, and a "%2" that a later QString::arg would replace
    // if the body were filled in by chained calls.
    const QString hostile = QStringLiteral("a<&b\"'>%2");
    EXPECT_TRUE(other->setHostName(hostile));
    EXPECT_TRUE(other->setNtp(hostile));
    const QList<QJsonObject> requests = camera.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const QJsonObject& r : requests) {
        EXPECT_TRUE(r.value(QStringLiteral("wellFormed")).toBool());
        // The brackets on both sides prove that the escaped value is the whole text of its
        // element, with "%2" still in place.
        EXPECT_TRUE(r.value(QStringLiteral("body")).toString().contains(QStringLiteral(">a&lt;&amp;b&quot;&apos;&gt;%2</")));
    }
}

// A setting holds only when the camera really answered with its response element.
TEST_F(OperationEdges, SetterVerdicts)
{
    // Only failures of the exchange itself, HTTP 500 and the time-out, emit receiveError; a 200
    // with the wrong content just returns false. The row whose body is the bare word
    // SetHostnameResponse makes sure that the element is looked for, not its name somewhere in the
    // text.
    const struct {
        const char* name;
        QJsonObject knob;
        bool verdict;
        int errors;
    } rows[] = {
        {"200 with the response", {}, true, 0},
        {"500 with a fault", {{"status", 500}, {"fault", true}}, false, 1},
        {"200 with a fault", {{"fault", true}}, false, 0},
        {"200 without the element", {{"fixture", "Empty.xml"}}, false, 0},
        {"200 that is no XML", {{"body", "SetHostnameResponse"}}, false, 0},
        {"silence: a timeout", {{"silence", true}}, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        camera.setKnob(QStringLiteral("SetHostname"), row.knob);
        // A new spy for each row starts the count at zero.
        QSignalSpy errors(device.get(), &OnvifDevice::receiveError);
        EXPECT_EQ(other->setHostName(QStringLiteral("cam-03")), row.verdict);
        EXPECT_EQ(errors.count(), row.errors);
    }
}

// The login is read when a request is built, not fixed when the device is created, so a change
// between two calls shows in the second one. The camera records both tokens and its own verdict on
// each.
TEST_F(OperationEdges, TokenCarriesTheLoginGivenLast)
{
    // A wrong login first: the camera must judge its token bad, which shows that the later "ok" is
    // a real check.
    device->setUserInfo(QStringLiteral("someone"), QStringLiteral("not-the-password"));
    other->getHostName();
    device->setUserInfo(QStringLiteral("operator"), QLatin1String(ScriptedCamera::kPassword));
    other->getHostName();
    const QList<QJsonObject> r = camera.requests();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r.at(0).value(QStringLiteral("user")).toString(), QStringLiteral("someone"));
    EXPECT_EQ(r.at(0).value(QStringLiteral("security")).toString(), QStringLiteral("bad"));
    EXPECT_EQ(r.at(1).value(QStringLiteral("user")).toString(), QStringLiteral("operator"));
    EXPECT_EQ(r.at(1).value(QStringLiteral("security")).toString(), QStringLiteral("ok"));
    // The password itself never travels.
    EXPECT_FALSE(r.at(1).value(QStringLiteral("body")).toString().contains(QLatin1String(ScriptedCamera::kPassword)));
}

} // namespace
