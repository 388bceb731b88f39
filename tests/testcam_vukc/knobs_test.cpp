// The test camera's command faults, notices and request records: what is
// taken, and that anything out of bounds is refused and changes nothing.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

#include "testcam_frontend.h"
#include "testcam_knobs.h"
#include "testcam_options.h"
#include "testcam_record.h"
#include "testcam_state.h"

namespace {

// A command may be keyed by name, by hexadecimal text or by decimal text. The three forms end up
// as numbers in one map, which is why the lookups below use numbers only.
TEST(TestcamFaults, TakenByNameOrNumber)
{
    testcam::Knobs k;
    std::string err;
    ASSERT_TRUE(testcam::parseKnobs(
        "{\"commands\":{\"get_system_info\":{\"result\":137,\"result_times\":2,\"delay_ms\":[5,6],\"jitter_ms\":3,\"numbered\":true,"
        "\"later_delay_ms\":700},"
        "\"0x101A100B\":{\"drop\":true,\"wrong_len\":true,\"result_from_param\":true,\"payload_hex\":\"00ff10\"},"
        "\"269488132\":{\"payload\":\"{}\"}},"
        "\"notices\":[{\"kind\":\"reset_key\",\"after_ms\":10,\"param\":1},{\"kind\":\"alarm\",\"channel\":3,\"payload\":\"x\"}]}",
        k, err))
        << err;
    // Three spellings of three different commands must give three entries; a smaller count would
    // mean that two keys had fallen together.
    ASSERT_EQ(k.commands.size(), 3u);
    const testcam::CommandFault &a = k.commands.at(0x10101000);
    EXPECT_EQ(a.result, 137);
    EXPECT_EQ(a.resultTimes, 2);
    // The delays keep the order of the list, 5 before 6.
    EXPECT_EQ(a.delayMs, (std::vector<int>{5, 6}));
    EXPECT_EQ(a.jitterMs, 3);
    EXPECT_EQ(a.laterDelayMs, 700);
    EXPECT_TRUE(a.numbered);
    const testcam::CommandFault &b = k.commands.at(0x101A100B);
    EXPECT_TRUE(b.drop && b.wrongLen && b.resultFromParam && b.hasPayload);
    // Two hex digits make one byte: "00ff10" becomes 0x00, 0xff, 0x10. The leading zero byte must
    // survive, so the payload cannot be handled as a C string.
    EXPECT_EQ(b.payload, (std::vector<uint8_t>{0, 0xff, 0x10}));
    EXPECT_EQ(k.commands.count(0x10101004), 1u); // 269488132
    ASSERT_EQ(k.notices.size(), 2u);
    // A notice's kind is turned into its command number while parsing, so k.notices holds numbers
    // and no names.
    EXPECT_EQ(k.notices[0].cmd, 0x10281000u);
    EXPECT_EQ(k.notices[0].param, 1u);
    EXPECT_EQ(k.notices[0].afterMs, 10);
    // The first notice names no channel and gets 0; the second gives 3.
    EXPECT_EQ(k.notices[0].channel, 0u);
    EXPECT_EQ(k.notices[1].cmd, 0x10261000u);
    EXPECT_EQ(k.notices[1].channel, 3u);
}

// The accepted text comes first because its values then serve as the starting point of the refused
// ones.
TEST(TestcamKnobs, MediaShapeAndBufferFull)
{
    testcam::Knobs k;
    std::string err;
    ASSERT_TRUE(testcam::parseKnobs("{\"buffer_full_every\":3,\"buffer_full_ms\":3000,\"media\":{\"v1_struct_size\":1024,"
                                    "\"audio_channels\":2,\"audio_codec_id\":4294967295,\"header_stream\":255,"
                                    "\"picture_types\":[1,2,3],\"empty_description\":true}}",
                                    k, err))
        << err;
    EXPECT_EQ(k.bufferFullEvery, 3);
    EXPECT_EQ(k.bufferFullMs, 3000);
    EXPECT_EQ(k.media.v1StructSize, 1024u);
    EXPECT_EQ(k.media.audioChannels, 2);
    // 4294967295 is the largest 32-bit value, so it must not pass through a signed int. One more,
    // 4294967296, is among the refused texts.
    EXPECT_EQ(k.media.audioCodec, 0xFFFFFFFFu);
    EXPECT_EQ(k.media.headerStream, 255);
    EXPECT_EQ(k.media.pictureTypes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(k.media.emptyDescription);
    // Several rows stand one step outside a bound whose inner side was accepted above: 1025
    // against 1024 for v1_struct_size, 256 against 255 for header_stream, 4 against 3 in
    // picture_types. The others give a wrong type, an empty or overlong list, or an unknown key.
    const char *bad[] = {
        "{\"buffer_full_every\":1}",          // every chunk refused: no upgrade could end
        "{\"buffer_full_every\":-1}",
        "{\"buffer_full_ms\":-1}",
        "{\"buffer_full_ms\":600001}",
        "{\"media\":[]}",
        "{\"media\":{\"v1_struct_size\":31}}",
        "{\"media\":{\"v1_struct_size\":1025}}",
        "{\"media\":{\"audio_channels\":3}}",
        "{\"media\":{\"audio_codec_id\":4294967296}}",
        "{\"media\":{\"audio_codec_id\":1.5}}",
        "{\"media\":{\"header_stream\":256}}",
        "{\"media\":{\"header_stream\":-2}}",
        "{\"media\":{\"picture_types\":[]}}",
        "{\"media\":{\"picture_types\":[0]}}",
        "{\"media\":{\"picture_types\":[4]}}",
        "{\"media\":{\"picture_types\":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}}",
        "{\"media\":{\"empty_description\":1}}",
        "{\"media\":{\"nope\":1}}",
    };
    for (const char *b : bad) {
        // Each text is parsed into a fresh copy of the accepted knobs, so a half-applied text
        // shows as a changed 1024, 3 or 3000 and cannot spoil the next row.
        testcam::Knobs n = k;
        EXPECT_FALSE(testcam::parseKnobs(b, n, err)) << b;
        EXPECT_EQ(n.media.v1StructSize, 1024u) << "a refused text changes nothing: " << b;
        EXPECT_EQ(n.bufferFullEvery, 3) << b;
        EXPECT_EQ(n.bufferFullMs, 3000) << b;
    }
}

// The burn's answers and the camera that falls silent mid-transfer.
TEST(TestcamKnobs, BurnProgressAndSilenceAfterChunks)
{
    testcam::Knobs k;
    std::string err;
    ASSERT_TRUE(testcam::parseKnobs("{\"burn_progress\":[0,60,30,1000],\"silent_after_chunks\":2}", k, err)) << err;
    // The list is kept as written and may fall, here from 60 to 30. 1000 is the highest value
    // taken, since 1001 is refused below.
    EXPECT_EQ(k.burnProgress, (std::vector<int>{0, 60, 30, 1000}));
    EXPECT_EQ(k.silentAfterChunks, 2);
    // A bare 50 is refused because the knob wants a list, and true is not taken as the number 1.
    const char *bad[] = {
        "{\"burn_progress\":[]}",
        "{\"burn_progress\":[1001]}",
        "{\"burn_progress\":[-1]}",
        "{\"burn_progress\":50}",
        "{\"silent_after_chunks\":-1}",
        "{\"silent_after_chunks\":true}",
    };
    for (const char *b : bad) {
        testcam::Knobs n = k;
        EXPECT_FALSE(testcam::parseKnobs(b, n, err)) << b;
        EXPECT_EQ(n.burnProgress.size(), 4u) << "a refused text changes nothing: " << b;
        EXPECT_EQ(n.silentAfterChunks, 2) << b;
    }
}

// A key given twice is checked in each copy; the last one holds.
TEST(TestcamKnobs, KeyGivenTwiceIsCheckedInEachCopy)
{
    testcam::Knobs k;
    std::string err;
    ASSERT_TRUE(testcam::parseKnobs("{\"bitrate_kbps\":300,\"bitrate_kbps\":0}", k, err)) << err;
    // Both copies are valid, so the later 0 replaces 300.
    EXPECT_EQ(k.bitrateKbps, 0);
    // The bad copy stands last here and first in the next line. A parser that looked only at the
    // copy that holds would let the next one pass, since 300 is fine.
    EXPECT_FALSE(testcam::parseKnobs("{\"bitrate_kbps\":300,\"bitrate_kbps\":\"x\"}", k, err));
    EXPECT_FALSE(testcam::parseKnobs("{\"bitrate_kbps\":\"x\",\"bitrate_kbps\":300}", k, err));
    // The same rule inside a nested object: 2 is valid, 7 is not.
    EXPECT_FALSE(testcam::parseKnobs("{\"media\":{\"audio_channels\":2,\"audio_channels\":7}}", k, err));
    EXPECT_EQ(k.bitrateKbps, 0) << "a refused text changes nothing";
    // No accepted text has set the channels in k, so 1 is the default; the valid first copy, 2,
    // must not be left behind.
    EXPECT_EQ(k.media.audioChannels, 1);
}

TEST(TestcamFaults, RefusedWhole)
{
    const std::string big(70000, 'a');
    // Apart from the one oversized payload the texts are short, and each breaks a single rule: the
    // shape of a container, an unknown name or key, a number out of range or a value of the wrong
    // type. For result, 256 and -1 lie just outside a single byte.
    const std::vector<std::string> bad = {
        "{\"commands\":[]}",
        "{\"commands\":{\"no_such\":{}}}",
        "{\"commands\":{\"0x1g\":{}}}",
        "{\"commands\":{\"-5\":{}}}",
        "{\"commands\":{\"0x100000000\":{}}}",
        "{\"commands\":{\"reboot\":{\"result\":256}}}",
        "{\"commands\":{\"reboot\":{\"result\":-1}}}",
        "{\"commands\":{\"reboot\":{\"delay_ms\":[]}}}",
        "{\"commands\":{\"reboot\":{\"delay_ms\":[1,\"2\"]}}}",
        "{\"commands\":{\"reboot\":{\"delay_ms\":600001}}}",
        "{\"commands\":{\"reboot\":{\"drop\":1}}}",
        "{\"commands\":{\"reboot\":{\"later_delay_ms\":-1}}}",
        "{\"commands\":{\"reboot\":{\"later_delay_ms\":600001}}}",
        "{\"commands\":{\"reboot\":{\"payload_hex\":\"abc\"}}}",
        "{\"commands\":{\"reboot\":{\"payload_hex\":\"zz\"}}}",
        "{\"commands\":{\"reboot\":{\"payload\":\"" + big + "\"}}}",
        "{\"commands\":{\"reboot\":{\"other\":1}}}",
        "{\"commands\":{\"reboot\":7}}",
        "{\"notices\":{}}",
        "{\"notices\":[{\"kind\":\"flood\"}]}",
        "{\"notices\":[{\"after_ms\":5}]}",
        "{\"notices\":[{\"kind\":\"alarm\",\"param\":-1}]}",
        "{\"notices\":[{\"kind\":\"alarm\",\"channel\":256}]}",
        "{\"notices\":[{\"kind\":\"alarm\",\"channel\":\"1\"}]}",
        "{\"notices\":[1]}",
    };
    for (const std::string &b : bad) {
        testcam::Knobs k;
        // Set by hand before parsing, so a parser that starts from fresh knobs and hands them back
        // on failure is caught too.
        k.loginCode = 7;
        std::string err;
        EXPECT_FALSE(testcam::parseKnobs(b, k, err)) << b.substr(0, 80);
        EXPECT_FALSE(err.empty());
        EXPECT_TRUE(k.commands.empty() && k.notices.empty() && k.loginCode == 7) << "a refused text changes nothing";
    }
    std::string many = "{\"notices\":[";
    // 65 notices that are valid one by one, so only their number can be the reason for the
    // refusal. The comma goes before each item but the first.
    for (int i = 0; i < 65; ++i)
        many += std::string(i ? "," : "") + "{\"kind\":\"alarm\"}";
    testcam::Knobs k;
    std::string err;
    EXPECT_FALSE(testcam::parseKnobs(many + "]}", k, err));
}

TEST(TestcamFaults, CommandLineOverTheFile)
{
    char pass[] = "/tmp/camcmd_pass_XXXXXX", knobs[] = "/tmp/camcmd_knobs_XXXXXX";
    // mkstemp creates the file and returns an open descriptor. Only the name is needed here, so
    // the descriptor is closed at once.
    close(mkstemp(pass));
    close(mkstemp(knobs));
    // The unnamed stream is destroyed at the end of the statement, which writes the text out and
    // closes the file before the options are parsed.
    std::ofstream(pass) << "pw\n";
    std::ofstream(knobs) << "{\"commands\":{\"reboot\":{\"result\":130},\"reset_key\":{}}}";
    // Puts the program name, a port and the password file before the arguments under test. The
    // pointers are taken only after the insert, which may move the strings, and they stay valid
    // through the call because a is the lambda's own copy.
    auto parse = [&](std::vector<std::string> a, testcam::Options &o, std::string &err) {
        a.insert(a.begin(), {"testcam", "--port", "9", "--password-file", pass});
        std::vector<char *> v;
        for (auto &s : a)
            v.push_back(const_cast<char *>(s.c_str()));
        return testcam::parseOptions((int)v.size(), v.data(), o, err);
    };
    testcam::Options o;
    std::string err;
    // "reset_key" names no command: the file is refused.
    EXPECT_FALSE(parse({"--knobs", knobs}, o, err));
    // Opening the stream truncates the file, so the valid text replaces the refused one
    // completely.
    std::ofstream(knobs) << "{\"commands\":{\"reboot\":{\"result\":130}}}";
    // The file says 130 and --fault says 131 for the same command; the command line must win.
    ASSERT_TRUE(parse({"--knobs", knobs, "--fault", "reboot={\"result\":131}", "--record", "/tmp/r.jsonl",
                       "--store-dir", "/tmp"},
                      o, err))
        << err;
    EXPECT_EQ(o.knobs.commands.at(0x10181000).result, 131);
    EXPECT_EQ(o.recordFile, "/tmp/r.jsonl");
    EXPECT_EQ(o.storeDir, "/tmp");
    // No equals sign, nothing after it, an unknown command, and a result of the wrong type.
    for (const char *f : {"reboot", "reboot=", "nothing={}", "reboot={\"result\":\"x\"}"}) {
        testcam::Options x;
        EXPECT_FALSE(parse({"--fault", f}, x, err)) << f;
    }
    unlink(pass);
    unlink(knobs);
}

TEST(TestcamRecord, OneBoundedLinePerRequest)
{
    char path[] = "/tmp/camcmd_rec_XXXXXX";
    close(mkstemp(path));
    {
        // The recorder lives only inside this block, so it is gone before the file is read back.
        testcam::Recorder r;
        std::string err;
        ASSERT_TRUE(r.open(path, err));
        testcam::MsgHeader h;
        h.stream = 2;
        h.cmd = 0x101A100B;
        h.param = 3;
        h.userdata = 0xABCDEF0123ull;
        r.request(77, 1, h, {0x01, 0xA0}, 5, 3);
        // Ten bytes over the recorded maximum, to see the payload cut.
        r.request(78, 0, h, std::vector<uint8_t>(testcam::kMaxRecordedPayload + 10, 0x11), 5, 3);
    }
    std::ifstream f(path);
    std::string l1, l2, l3;
    std::getline(f, l1);
    std::getline(f, l2);
    // Two requests make two lines, so a third read must fail.
    EXPECT_FALSE(std::getline(f, l3));
    // The command is written in decimal (0x101A100B is 270143499) and the tag as hex text without
    // leading zeros. data_len stays 0 although two bytes were passed, so it is not worked out from
    // the payload; len is.
    EXPECT_EQ(l1, "{\"peer\":77,\"channel\":1,\"stream\":2,\"cmd\":270143499,\"param\":3,\"tag\":\"abcdef0123\","
                  "\"data_len\":0,\"len\":2,\"payload\":\"01a0\",\"hb_interval\":5,\"hb_counts\":3}");
    // len tells the full size, 4096 + 10 = 4106, even though fewer bytes are written out.
    EXPECT_NE(l2.find("\"len\":4106,"), std::string::npos);
    // Line two is line one without its four payload digits, plus two digits for each byte kept,
    // plus three because "4106" is three characters longer than "2". The other fields have the
    // same width in both: 77 and 78, 1 and 0.
    EXPECT_EQ(l2.size(), l1.size() - 4 + 2 * testcam::kMaxRecordedPayload + 3);
    unlink(path);
    testcam::Recorder bad;
    std::string err;
    EXPECT_FALSE(bad.open("/nonexistent/dir/r.jsonl", err));
    EXPECT_FALSE(err.empty());
}

TEST(TestcamState, SetThenGetAndBurnProgress)
{
    testcam::CameraState s;
    // Parameters have a canned body before anything is set.
    EXPECT_NE(s.param(0x1000).find("\"SerialNo\""), std::string::npos);
    const std::string body = "{\"A\":1}";
    std::vector<uint8_t> b(body.begin(), body.end());
    b.push_back(0);
    b.push_back('x'); // after the text's zero: not part of it
    EXPECT_EQ(s.setParam(0x101D, b), 100u);
    EXPECT_EQ(s.param(0x101D), "{\"Enable\":1,\"A\":1}") << "keys set over the canned body";
    const std::string again = "{\"A\":[2],\"Enable\":0}";
    EXPECT_EQ(s.setParam(0x101D, std::vector<uint8_t>(again.begin(), again.end())), 100u);
    // The body is merged key by key. Enable keeps its first place although the new text names it
    // last, and the value of A may change its type from number to list.
    EXPECT_EQ(s.param(0x101D), "{\"Enable\":0,\"A\":[2]}");
    // A list, a broken text and a bare number are not objects. The last one is valid JSON, since
    // leading spaces are allowed, so it can only fail for its length.
    for (const std::string &bad : std::vector<std::string>{"[1]", "{", "7", std::string(70000, ' ') + "{}"})
        EXPECT_EQ(s.setParam(0x101D, std::vector<uint8_t>(bad.begin(), bad.end())), 110u) << bad.substr(0, 8);
    EXPECT_EQ(s.param(0x101D), "{\"Enable\":0,\"A\":[2]}") << "a refused body changes nothing";
    // Setting the system's language keeps the device information the station reads.
    const std::string lang = "{\"Language\":\"English\"}";
    EXPECT_EQ(s.setParam(0x1000, std::vector<uint8_t>(lang.begin(), lang.end())), 100u);
    EXPECT_NE(s.param(0x1000).find("\"SerialNo\""), std::string::npos);
    uint32_t rc = 0;
    s.steps().burnProgress(1, rc);
    EXPECT_EQ(rc, 252u) << "no burn yet";
    // A zeroed buffer with the four magic letters and a payload length is enough of a firmware
    // header for the transfer to start.
    std::vector<uint8_t> fw(544, 0);
    memcpy(fw.data(), "KUFH", 4);
    fw[60] = 2; // payload length
    // The calls build on each other: the header opens the transfer, and the chunk brings exactly
    // the two bytes the header announced before the burn is asked for.
    EXPECT_EQ(s.transfer(1, 0x101E1000, fw), 100u);
    EXPECT_EQ(s.transfer(1, 0x101E1001, {}), 100u);
    EXPECT_EQ(s.transfer(1, 0x101E1002, {1, 2}), 100u);
    EXPECT_EQ(s.transfer(1, 0x101E1004, {}), 100u) << "the burn may follow the last chunk";
    // Nothing waits between the calls, yet the values are exact: each query moves the burn on by a
    // quarter, and once at 100 it stays there.
    for (uint32_t want : {0u, 25u, 50u, 75u, 100u, 100u}) {
        EXPECT_EQ(s.steps().burnProgress(1, rc), want);
        EXPECT_EQ(rc, 100u);
    }
    // Progress belongs to the peer that sent the firmware, so peer 2 gets the same code as a peer
    // before any burn.
    s.steps().burnProgress(2, rc);
    EXPECT_EQ(rc, 252u) << "another peer has no burn";
    // Peer 1 has to be dropped first, because its upgrade holds the camera.
    s.steps().peerGone(1);
    EXPECT_EQ(s.transfer(2, 0x101E1000, fw), 100u) << "the camera is free once its peer is gone";
    // Numbering starts at 1 and not at 0.
    EXPECT_EQ(s.nextSeq(5), 1u);
    EXPECT_EQ(s.nextSeq(5), 2u);
    testcam::CameraState unwritable("/nonexistent/dir");
    // The failed start leaves no transfer behind, so the following step is refused as out of turn.
    EXPECT_EQ(unwritable.transfer(1, 0x101E1000, fw), 126u) << "a file that cannot be kept is an I/O failure";
    EXPECT_EQ(unwritable.transfer(1, 0x101E1001, {}), 252u) << "and ends the transfer";
}

// Other threads may send only to a peer that is logged in.
TEST(TestcamSender, RefusesPeersNotLoggedIn)
{
    // The front end is built from default options and no client ever connects, so no peer can be
    // logged in. The send has to report false.
    testcam::Options o;
    testcam::FrontEnd fe(o);
    EXPECT_FALSE(fe.send(0x7F0000010000ull, 0, 0, 1, std::vector<uint8_t>(64, 0)));
}

} // namespace
