// Defaults and rules of the SDK value types.
#include <gtest/gtest.h>
#include <QVariant>
#include "KTypes.h"

TEST(SdkTypes, DefaultSearchRecord)
{
    KDevSrchUserData d;
    EXPECT_EQ(d.DeviceType, 0xA0000001u);
    // The default protocol set names no single transport, so the choice is left to each stream.
    EXPECT_EQ(transportFromProtocolSet(d.NetProtocolSet), KTRANS_PER_STREAM);
    EXPECT_EQ(d.ChannelNum, 1);
    EXPECT_EQ(d.StreamNumPerChannel, 2);
    EXPECT_EQ(d.StreamCount, 2);
    EXPECT_EQ(d.RTSPPort, 554);
    EXPECT_EQ(d.HTTPPort, 80);
    EXPECT_EQ(d.VUKPVersion, 0x10001);
    EXPECT_EQ(d.LensCount, 0);
    EXPECT_EQ(d.SerialNo[0], 0);
    EXPECT_EQ(d.SearchContextLen, 0);
    EXPECT_EQ(d.CmdProto, 0);
}

TEST(SdkTypes, TransportFromProtocolSet)
{
    // 0x80 gives VUKP with or without 0x20. 0x04 gives RTSP, also within 7, but not once 0x20 is
    // set beside it: 0x24 and 55 (0x37) both leave the choice to the stream, as do 0 and 0x10
    // alone.
    const struct {
        int set;
        KTransportProtocol want;
    } cases[] = {
        {0x80 | 0x20, KTRANS_VUKP}, {0x80, KTRANS_VUKP}, {0x24, KTRANS_PER_STREAM},
        {0x04, KTRANS_RTSP},        {0, KTRANS_PER_STREAM}, {7, KTRANS_RTSP},
        {55, KTRANS_PER_STREAM},    {0x10, KTRANS_PER_STREAM},
    };
    for (const auto &c : cases)
        EXPECT_EQ(transportFromProtocolSet(c.set), c.want) << c.set;
}

TEST(SdkTypes, CodecDefaults)
{
    KAudioEncPara a;
    EXPECT_EQ(a.sampleRate, 0);
    EXPECT_EQ(a.bitWidth, 0);
    EXPECT_EQ(a.channelCount, 1);
    KVideoEncPara v;
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.height, 0);
}

TEST(SdkTypes, SearchRecordTravelsInVariant)
{
    const int id = kRegisterDevSrchUserDataMetaType();
    // Registering again must hand back the same id, so callers need not track whether it was done.
    EXPECT_EQ(id, kRegisterDevSrchUserDataMetaType());
    EXPECT_EQ(QMetaType::type("KDevSrchUserData"), id);
    KDevSrchUserData d;
    kSetText(d.SerialNo, "SN-0001");
    d.LensCount = 3;
    const QVariant v = QVariant::fromValue(d);
    const KDevSrchUserData back = v.value<KDevSrchUserData>();
    // Compares the whole record, not just the two fields set above.
    EXPECT_EQ(memcmp(&back, &d, sizeof d), 0);
}

TEST(SdkTypes, BoundedTextFields)
{
    const struct {
        const char *src;
        const char *want;
    } cases[] = {
        {"", ""},
        {"V1.2.3", "V1.2.3"},
        {"0123456789abcdef", "0123456789abcde"}, // 16 bytes into 16: one for the NUL
        {"0123456789abcdefXYZ", "0123456789abcde"},
        {nullptr, ""},
    };
    for (const auto &c : cases) {
        char field[16];
        // Filled with non-zero bytes, so every terminator found below was written by kSetText.
        memset(field, 'x', sizeof field);
        kSetText(field, c.src);
        EXPECT_STREQ(field, c.want);
        // Holds for short texts too: "V1.2.3" ends at index 6, yet the last byte must have been
        // cleared as well.
        EXPECT_EQ(field[15], 0);
    }
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(kTextString(full), QString("abcd")); // no NUL: the field's end
    // Reading stops at the first NUL, so the c and d behind it are left out.
    char shortText[4] = {'a', 0, 'c', 'd'};
    EXPECT_EQ(kTextBytes(shortText), QByteArray("a"));
}
