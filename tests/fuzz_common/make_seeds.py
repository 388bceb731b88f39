#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: valid inputs of the kinds the
tests use (search answers, control and login messages, SOAP replies, packages
with their CRCs, frames of each type, datagrams), one file each, into
tests/<folder>/corpus/<target>/. The files are committed; run this again only
when an input format changes:

    python3 tests/fuzz_common/make_seeds.py

Keys and tables are the fuzz targets' own test values, not deployment values.
"""
import base64
import os
import shutil
import struct
import sys
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The values each fuzz target sets up for itself.
PACKET_KEY_SERVER = bytes.fromhex("0f0e0d0c0b0a09080706050403020100")  # fuzz_lumvale_server_login
PACKET_KEY_FRAME = bytes.fromhex("000102030405060708090a0b0c0d0e0f")   # fuzz_lumvale_frame
PACKET_KEY_RECEIVE = bytes.fromhex("000102030405060708090a0b0c0d0e0f")  # session key of fuzz_lumvale_receive
PASSWORD_KEY = bytes.fromhex("000102030405060708090a0b0c0d0e0f")        # fuzz_vukc_base64_password, search record
SCRAMBLE_TABLE = bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0")      # fuzz_kevrin_package

MARKER = b"B9&$_@&)2E"


def aes_cbc(key, iv, data):
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(data) + enc.finalize()


def zero_padded(data):
    return data + b"\0" * (-len(data) % 16)


def pkcs7(data):
    n = 16 - len(data) % 16
    return data + bytes([n]) * n


def b64(data):
    return base64.b64encode(data).decode()


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def le64(v):
    return struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF)


class Corpus:
    def __init__(self, folder, target):
        self.dir = os.path.join(TESTS, folder, "corpus", target)
        if os.path.isdir(self.dir):
            shutil.rmtree(self.dir)
        os.makedirs(self.dir)
        self.n = 0

    def add(self, name, data):
        if isinstance(data, str):
            data = data.encode()
        self.n += 1
        with open(os.path.join(self.dir, "%02d-%s" % (self.n, name)), "wb") as f:
            f.write(data)


def write_dict(folder, target, entries):
    path = os.path.join(TESTS, folder, "corpus", target + ".dict")
    with open(path, "w") as f:
        f.write("# Tokens of %s's input, for libFuzzer's -dict.\n" % target)
        for e in entries:
            if isinstance(e, str):
                e = e.encode()
            text = "".join(chr(c) if 32 <= c < 127 and c not in (34, 92) else "\\x%02x" % c for c in e)
            f.write('"%s"\n' % text)


def json_keys_dict(keys, extra=()):
    out = []
    for k in keys:
        out.append('"%s"' % k)
        out.append('"%s":' % k)
    # A key twice: checked in one copy, used in another.
    for k in keys[:6]:
        out.append('"%s":0,"%s":' % (k, k))
    out += ["{", "}", "[", "]", ",", ":", "true", "false", "null", "0", "-1", "1e30", "\\u0000", '""']
    return out + list(extra)


# ---- messages of the camera protocol (64-byte header) ----

MSG_FLAG = 0x6E7F8A9B


def msg_header(cmd, data_len, stream=0, result=0, param=0, userdata=0, version=1):
    h = le32(MSG_FLAG) + bytes([version, 0, stream, 0]) + le32(0) + le32(0)
    h += le32(cmd) + le32(result) + le32(param) + le32(0) + le64(userdata) + le64(0) + b"\0" * 12
    return h + le32(data_len)


def message(cmd, payload=b"", **kw):
    return msg_header(cmd, len(payload), **kw) + payload


def request(cmd, payload=b"", stream=0, param=0, tag=1):
    # Requests carry data_len 0.
    return msg_header(cmd, 0, stream=stream, param=param, userdata=tag) + payload


def media_v2(ftype, data, pts=40, video=True):
    h = bytes([1, ftype]) + le16(0) + le32(len(data)) + le64(pts)
    if video:
        h += le16(1) + le16(320) + le16(240) + le16(300) + le16(25) + le16(50)
    else:
        h += le16(3) + le16(1) + le32(8000) + le32(1)
    return h + b"\0" * 12 + data


def video_v1(ftype, data, struct_size=32):
    h = le32(struct_size) + le16(1) + le16(320) + le16(240) + le16(25) + le16(300) + le16(ftype)
    h += le32(len(data)) + bytes([50, 0, 0, 0]) + le64(80)
    return h + b"\xee" * (struct_size - 32) + data


def audio_v1(data, channels=1, codec=3, struct_size=32):
    h = le16(struct_size) + bytes([channels, 0]) + le32(codec) + le32(8000) + le32(1) + le32(len(data))
    h += le32(7) + le64(120)
    return h + b"\xee" * (struct_size - 32) + data


H264_KEY = bytes.fromhex("00000001091000000001674d400d9a6282c5f900000001684ebc800000000165888040")
H264_P = bytes.fromhex("0000000109300000000141e2210a")
ALAW = bytes(range(0xd5, 0xd5 + 40)) * 4

LIVE_SDP = b'{"VideoEnable":1,"Video":{"Encoder":"H.264","Width":320,"Height":240},"AudioEnable":1,' \
           b'"Audio":{"Encoder":"G711A","SampleRate":8000,"BitWidth":16,"ChannelCount":1}}\0'


def dispatch_seeds():
    c = Corpus("vukc_dispatch", "fuzz_vukc_dispatch")
    # First byte: the transport stream (0, 1, 7, 8, 9, 16, 12, 255 by its value modulo 8).
    live, vod, dl, cmd = b"\x01", b"\x03", b"\x04", b"\x05"
    c.add("live-v2-key", live + message(0x11011002, media_v2(0, H264_KEY), stream=1))
    c.add("live-v2-p", live + message(0x11011002, media_v2(1, H264_P), stream=1))
    c.add("live-v2-b", live + message(0x11011002, media_v2(2, H264_P), stream=1))
    c.add("live-v2-audio", live + message(0x11011002, media_v2(4, ALAW, video=False), stream=1))
    c.add("live-v2-sdp", live + message(0x11011002, media_v2(5, LIVE_SDP), stream=1))
    c.add("live-v1-video", live + message(0x10061002, video_v1(0, H264_KEY), stream=1))
    c.add("live-v1-video-struct40", live + message(0x10061002, video_v1(3, H264_P, 40), stream=1))
    c.add("live-v1-audio", live + message(0x10081002, audio_v1(ALAW, 2, 0x00010007), stream=1))
    c.add("live-v1-encode-info", live + message(0x10061004, LIVE_SDP, stream=1))
    c.add("vod-frame", vod + message(0x11031006, media_v2(0, H264_KEY), param=7))
    c.add("vod-end", vod + message(0x11031006, param=7))
    c.add("download-block", dl + message(0x11051002, H264_KEY))
    c.add("alarm", cmd + message(0x10261000, b'{"Type":"MotionDetect","Status":1}'))
    c.add("format-progress", cmd + message(0x10171002, param=50))
    c.add("reset-key", cmd + message(0x10281000, param=1))
    c.add("record-query", cmd + message(0x11031000, b'{"SumNum":1,"VodList":[{"BeginTime":"20260101T080000",'
                                                    b'"EndTime":"20260101T081000"}]}', param=42, userdata=9))
    c.add("reply", cmd + message(0x10111004, b'{"UTCDateTime":"20260101T080000"}', result=100, userdata=5))


def testcam_commands_seeds():
    c = Corpus("testcam_vukc", "fuzz_testcam_commands")
    knobs = b"\x01"
    req = b"\x00"
    c.add("knobs", knobs + b'{"login_code":12,"max_connect":2,"logout_after_ms":50,"answer_delay_ms":7,'
                          b'"bitrate_kbps":300,"buffer_full_every":3}')
    c.add("knobs-commands", knobs + b'{"commands":{"get_system_info":{"result":137,"delay_ms":[5,6],'
                                    b'"jitter_ms":3,"numbered":true},"0x101A100B":{"drop":true,"payload_hex":"00ff"}},'
                                    b'"notices":[{"kind":"reset_key","after_ms":10,"param":1},'
                                    b'{"kind":"alarm","payload":"x"}]}')
    c.add("knobs-media", knobs + b'{"media":{"v1_struct_size":40,"audio_channels":2,"audio_codec_id":65543,'
                                 b'"header_stream":5,"picture_types":[1,2,3],"empty_description":true}}')
    c.add("get-system-info", req + request(0x10101000))
    c.add("set-lamp", req + request(0x1012101D, b'{"LampMode":2}'))
    c.add("live-start", req + request(0x11001000, stream=1))
    c.add("live-v1-audio-start", req + request(0x10081000, stream=1))
    c.add("vod-query", req + request(0x11021000, b'{"QueryType":0,"BeginTime":"20260101T000000",'
                                                 b'"EndTime":"20260101T235959"}', param=42))
    c.add("vod-start", req + request(0x11021001, b'{"Stream":0,"LensID":0,"BeginTime":"20260101T080000",'
                                                 b'"EndTime":"20260101T080030"}', param=5))
    c.add("vod-speed", req + request(0x11021009, b'{"Speed":4}', param=5))
    fw = bytearray(544)
    fw[0:4] = b"KUFH"
    fw[60:64] = le32(4)
    c.add("ota-start", req + request(0x101E1000, bytes(fw)))
    c.add("ota-start-transfer", req + request(0x101E1001))
    c.add("ota-data", req + request(0x101E1002, b"abcd"))
    c.add("ota-burn", req + request(0x101E1004))
    pkg = bytearray(64)
    pkg[0:4] = b"KCTH"
    pkg[36:40] = le32(4)
    c.add("import-start", req + request(0x10201000, bytes(pkg)))
    c.add("format", req + request(0x10161001))
    c.add("ptz", req + request(0x101A100B, param=3))
    write_dict("testcam_vukc", "fuzz_testcam_commands", json_keys_dict(
        ["prelogin_code", "login_code", "upgrading", "max_connect", "silent", "silent_after_login",
         "logout_after_ms", "answer_delay_ms", "bitrate_kbps", "buffer_full_every", "commands", "notices",
         "media", "result", "result_from_param", "delay_ms", "jitter_ms", "drop", "wrong_len", "numbered",
         "payload", "payload_hex", "kind", "after_ms", "param", "v1_struct_size", "audio_channels",
         "audio_codec_id", "header_stream", "picture_types", "empty_description", "Speed", "SeekTime",
         "BeginTime", "EndTime", "QueryType", "Stream", "LensID", "alarm", "reset_key", "format_progress",
         "get_system_info", "reboot", "ota_start"],
        [le32(MSG_FLAG), b"KUFH", b"KCTH"]))


def lan_answers():
    base = ('{"DeviceType":"IPC","SerialNo":"SN0001","CloudID":"CLOUD1","DeviceModel":"M1","DeviceName":"Cam",'
            '"DHCP":1,"Address":"192.168.1.10","Submask":"255.255.255.0","GateWay":"192.168.1.1","DNS":"8.8.8.8",'
            '"MAC":"00:11:22:33:44:55","SoftwareVersion":"V01.09.45"')
    full = ('{"DeviceType":"NVR",' + base[20:] +
            ',"DeviceModel2":"M2","QWTEnable":0,"IPAdaptive":1,"LampType":2,"DayNightSwitch":3,'
            '"P2PEnable":1,"P2PPID":"PID","P2PQRCode":"QR","DeviceRunTime":123456789012,"EthSupport":1,'
            '"LensCount":2,"RTSPPort":8554,"HTTPPort":8080,"StreamCount":6,"NetProtocolSet":183,"P2PType":4,'
            '"StreamNumPerChannel":3,"ChannelNum":2,"VUKPVersion":131073,"NetInterface":"usb0"}')
    camera = ('{"DeviceType":"IPC","SerialNo":"TC02005E10AB01","CloudID":"","DeviceModel":"TC-IPC1",'
              '"DeviceModel2":"TC-IPC1","DeviceName":"testcam","DHCP":0,"Address":"10.20.0.5",'
              '"Submask":"255.255.255.0","GateWay":"0.0.0.0","DNS":"0.0.0.0","MAC":"02:00:5E:10:AB:01",'
              '"SoftwareVersion":"V01.10.00","EthSupport":1,"NetType":1,"Status":0,"ChannelNum":1,'
              '"StreamNumPerChannel":2,"StreamCount":2,"NetProtocolSet":128,"VUKPVersion":131074}')
    return [("base", base + "}"), ("full", full), ("status-40", base + ',"Status":40}'), ("camera", camera),
            ("one-stream", base + ',"StreamCount":1,"ChannelNum":1}')]


LAN_KEYS = ["DeviceType", "SerialNo", "CloudID", "DeviceModel", "DeviceModel2", "DeviceName", "DHCP", "Address",
            "Submask", "GateWay", "DNS", "MAC", "SoftwareVersion", "Status", "QWTEnable", "IPAdaptive", "LampType",
            "DayNightSwitch", "P2PEnable", "P2PPID", "P2PQRCode", "DeviceRunTime", "EthSupport", "WifiSupport",
            "CellularSupport", "LensCount", "RTSPPort", "HTTPPort", "StreamCount", "NetProtocolSet", "P2PType",
            "NetTypeSet", "NetType", "StreamNumPerChannel", "ChannelNum", "VUKPVersion", "NetInterface"]


def lan_seeds():
    c = Corpus("kevrin_message", "fuzz_lan_search_data")
    for name, text in lan_answers():
        c.add(name, text)
    write_dict("kevrin_message", "fuzz_lan_search_data",
               json_keys_dict(LAN_KEYS, ['"IPC"', '"NVR"', '"V01.12.55"', '"192.168.1.10"', '"255.255.255.0"',
                                         '"00:11:22:33:44:55"']))


# ---- replies and pushed messages of a camera, as the parser tests give them ----

def reply_parser_seeds():
    # The first byte picks the parser (the target's order), the rest is the text.
    video = '"Video":{"Encoder":"H.264","Resolution":"1920*1080"}'
    audio = '"Audio":{"Encoder":"G711U","SampleRate":8000,"BitWidth":16,"ChannelCount":1}'
    replies = [
        ("live-video", 0, '{"VideoEnable":1,"Video":{"Encoder":"H.265","Width":2560,"Height":1440},"AudioEnable":0}'),
        ("live-audio", 0, '{"VideoEnable":0,"AudioEnable":1,' + audio + '}'),
        ("codec-stream", 1, '{"Stream":"21",' + video + ',"AudioEnable":0}'),
        ("codec-audio", 1, '{' + video + ',"AudioEnable":1,"Audio":{"Encoder":"PCM","SampleRate":16000,'
                           '"BitWidth":16,"ChannelCount":2}}'),
        ("codec-video-part", 2, '{' + video + '}'),
        ("codec-audio-part", 3, '{"AudioEnable":1,' + audio.replace("G711U", "G711A") + '}'),
        ("vod-sdp", 4, '{"Channel":1,"FileID":5,"VideoEnable":1,"AudioEnable":0,' + video + '}'),
        ("vod-sdp-sizes", 4, '{"Channel":0,"VideoEnable":2,"AudioEnable":3,"Video":{"Encoder":"H.265","Width":640,'
                             '"Height":360},' + audio.replace("G711U", "G711A") + '}'),
        ("day", 5, '{"SumNum":3,"VodList":[{"BeginTime":"20240105T083000","EndTime":"20240105T090000"},7,'
                   '{"BeginTime":"19700101T000010","EndTime":"19700101T000020"}]}'),
        ("month", 6, '{"Days":1048577}'),
        ("time", 7, '{"UTCDateTime":"2024-03-01 12:34:56","DateTime":"x"}'),
        ("wifi", 8, '{"Quality":80,"Signal":-45,"Noise":-90}'),
        ("4g", 9, '{"Signal":3,"Noise":-100}'),
        ("alarm-number", 10, '{"Type":10,"Status":1}'),
        ("alarm-text", 10, '{"Type":"MotionDetect","Status":1}'),
        ("storage", 11, '{"Disk":[{"PartitionNumber":1,"TotalSpace":100,"FreeSpace":50}]}'),
        ("storage-status", 11, '{"Disk":[{"Status":5,"TotalSpace":0},{"Status":6}]}'),
    ]
    c = Corpus("kevrin_message", "fuzz_reply_parsers")
    for name, which, text in replies:
        c.add(name, bytes([which]) + text.encode())
    write_dict("kevrin_message", "fuzz_reply_parsers",
               json_keys_dict(["VideoEnable", "AudioEnable", "Video", "Audio", "Encoder", "Width", "Height",
                               "Resolution", "SampleRate", "BitWidth", "ChannelCount", "Stream", "Channel",
                               "FileID", "SumNum", "VodList", "BeginTime", "EndTime", "Days", "UTCDateTime",
                               "DateTime", "Quality", "Signal", "Noise", "Type", "Status", "Disk",
                               "PartitionNumber", "TotalSpace", "FreeSpace"],
                              ['"H.264"', '"H.265"', '"G711A"', '"G711U"', '"PCM"', '"1920*1080"',
                               '"20240105T083000"', '"2024-03-01 12:34:56"', '"MotionDetect"', '"VoiceDetect"',
                               '"AlarmIn"']))


def search_datagram(dtype, body=b"", txid=7, mac=b"\x02\x00\x5e\x10\xab\x01", port=37310, value=0):
    h = b"ZSDP" + bytes([1, dtype]) + struct.pack(">H", len(body)) + struct.pack(">I", txid) + mac
    return h + struct.pack(">H", port) + struct.pack(">i", value) + body


def sadp_seeds():
    c = Corpus("sadp", "fuzz_sadp_wire")
    answer = lan_answers()[3][1].encode()
    c.add("search-request", search_datagram(1, port=0))
    c.add("search-answer", search_datagram(2, answer))
    c.add("announcement", search_datagram(3, answer))
    c.add("set-network", search_datagram(4, b'{"DHCP":0,"IP":"10.20.0.9","Submask":"255.255.255.0"}', port=0))
    c.add("set-network-ack", search_datagram(5, value=100))
    c.add("factory-mode", search_datagram(6, value=1, port=0))
    c.add("factory-mode-ack", search_datagram(7, value=100))
    ctx = bytearray(64)
    ctx[0] = 1
    ctx[4:8] = bytes([10, 20, 0, 5])
    ctx[8:10] = struct.pack(">H", 37310)
    ctx[10:16] = b"\x02\x00\x5e\x10\xab\x01"
    ctx[16:21] = b"eth0\0"
    ctx[32:36] = le32(2)
    ctx[40:44] = le32(4)
    c.add("context", bytes(ctx))


def search_record_seeds():
    c = Corpus("testcam_search", "fuzz_testcam_search_record")
    # First byte odd: the operator's record overrides; even: a set-network body from the station.
    c.add("overrides", b"\x01" + b'{"DeviceName":"line 3","Status":8,"MAC":"02:11:22:33:44:55",'
                                 b'"Address":"10.0.0.1","StreamCount":2,"SoftwareVersion":"V01.12.55"}')
    c.add("overrides-empty", b"\x01{}")
    iv = bytes(range(16, 32))
    password = aes_cbc(PASSWORD_KEY, iv, pkcs7(b"pw\0"))
    for name, dhcp, mode in (("set-network-static", 0, 0), ("set-network-dhcp", 1, 2)):
        body = ('{"NvrMac":"AA:BB:CC:DD:EE:FF","MAC":"00:00:00:00:00:00","SerialNo":"TC000000000000",'
                '"Username":"admin","Password":"%s","EncryptKey":"%s","DHCP":%d,"IP":"192.168.1.100",'
                '"Submask":"255.255.255.0","GateWay":"192.168.1.1","DNS":"8.8.8.8","LockDefault":0}'
                % (b64(password), b64(iv), dhcp))
        c.add(name, bytes([mode]) + body.encode())
    write_dict("testcam_search", "fuzz_testcam_search_record",
               json_keys_dict(["MAC", "Status", "Address", "DHCP", "IP", "Submask", "GateWay", "DNS", "SerialNo",
                               "Username", "Password", "EncryptKey", "NvrMac", "LockDefault"] + LAN_KEYS,
                              ['"02:11:22:33:44:55"', '"10.0.0.1"', '"admin"', "8555555555"]))


CONTROL_TEXTS = [
    ("prelogin", '{"operation":"prelogin", "param":{"sessionid":135168}}'),
    ("login", '{"operation":"login", "param":{"user":"VVNS", "password":"UEFTUw==", "heartbeat_timeinterval":5, '
              '"heartbeat_timeoutcounts":3, "sessionid":69632, "encryptionkey":"a2V5a2V5a2V5a2V5a2V5aw==", '
              '"roletype":2}}'),
    ("login-extra", '{"operation":"login", "param":{"user":"u", "password":"p", "heartbeat_timeinterval":5, '
                    '"heartbeat_timeoutcounts":3, "sessionid":4096, "encryptionkey":"k", "roletype":0, '
                    '"loginadddata":"ZXh0cmE=", "loginadddatalen":5}}'),
    ("set-heartbeat", '{"operation":"set_heartbeat_info", "param":{"heartbeat_timeinterval":10, '
                      '"heartbeat_timeoutcounts":6}}'),
    ("get-debuginfo", '{"operation":"get_debuginfo_info", "timestamp":1234567890123456789}'),
    ("set-debuginfo", '{"operation":"set_debuginfo_info","timestamp":123456789012,"version":"cam"}'),
    ("login-refused", '{"operation":"login_response","code":-1,"msg":"internal err"}'),
    ("prelogin-answer", '{"operation":"prelogin_response","code":0,"msg":"success",'
                        '"encryptionkey":"AAAAAAAAAAAAAAAAAAAAAA=="}'),
    ("login-answer-v1", '{"operation":"login_response","code":0,"msg":"success","sessionid":69632,'
                        '"encryptionkey":"AAECAwQFBgcICQoLDA0ODw=="}'),
    ("handshake", '{"operation":"handshake"}'),
    ("logout", '{"operation":"logout"}'),
    ("audio-mute", '{"operation":"setaudiomute", "param":{"openaudioflag":1,"channel":1,"streamtype":0}}'),
    ("open-channel", '{"operation":"openclose_streamchannel", "param":{"channel":1, "streamtype":0, '
                     '"openflag":1}}'),
    ("open-channel-answer", '{"operation":"openclose_streamchannel_res", "code":0, "param":{"channel":3, '
                            '"streamtype":1, "openflag":1}}'),
]

CONTROL_KEYS = ["operation", "param", "sessionid", "user", "password", "heartbeat_timeinterval",
                "heartbeat_timeoutcounts", "encryptionkey", "roletype", "loginadddata", "loginadddatalen", "code",
                "msg", "timestamp", "version", "channel", "streamtype", "openflag", "openaudioflag"]
CONTROL_WORDS = ['"prelogin"', '"prelogin_response"', '"login"', '"login_response"', '"handshake"', '"logout"',
                 '"set_heartbeat_info"', '"get_debuginfo_info"', '"set_debuginfo_info"', '"setaudiomute"',
                 '"openclose_streamchannel"', '"openclose_streamchannel_res"', '"success"']


def control_seeds():
    c = Corpus("lumvale_control", "fuzz_lumvale_control")
    for name, text in CONTROL_TEXTS:
        c.add(name, text)
    write_dict("lumvale_control", "fuzz_lumvale_control", json_keys_dict(CONTROL_KEYS, CONTROL_WORDS))


def server_login_seeds():
    c = Corpus("testcam", "fuzz_lumvale_server_login")
    vec = bytes(range(32, 48))
    user = aes_cbc(PACKET_KEY_SERVER, vec, zero_padded(b"admin"))
    password = aes_cbc(PACKET_KEY_SERVER, vec, zero_padded(b"pw"))
    for name, text in CONTROL_TEXTS[:4]:
        c.add(name, text)
    c.add("login-v2", '{"operation":"login", "param":{"user":"%s", "password":"%s", "heartbeat_timeinterval":5, '
                      '"heartbeat_timeoutcounts":3, "sessionid":135173, "encryptionkey":"%s", "roletype":0}}'
          % (b64(user), b64(password), b64(vec)))
    c.add("login-v1", '{"operation":"login", "param":{"user":"%s", "password":"%s", "heartbeat_timeinterval":20, '
                      '"heartbeat_timeoutcounts":3, "sessionid":70196, "encryptionkey":"%s", "roletype":0, '
                      '"loginadddata":"ZXh0cmE=", "loginadddatalen":5}}'
          % (b64(user), b64(password), b64(vec)))
    c.add("prelogin-v1", '{"operation":"prelogin", "param":{"sessionid":69632}}')
    write_dict("testcam", "fuzz_lumvale_server_login", json_keys_dict(CONTROL_KEYS, CONTROL_WORDS))


def media_bodies_seeds():
    c = Corpus("testcam_media", "fuzz_testcam_media_bodies")
    c.add("day-query", '{"QueryType":0,"BeginTime":"20260101T000000","EndTime":"20260101T235959"}')
    c.add("day-query-page", '{"QueryType":0,"BeginTime":"20260101T000000","EndTime":"20260101T235959",'
                            '"PageSize":5,"PageIndex":2}')
    c.add("month-query", '{"QueryType":1,"Year":2026,"Month":1}')
    c.add("vod-start", '{"Stream":0,"LensID":0,"BeginTime":"20240105T080000","EndTime":"20240105T080010",'
                       '"SeekTime":"20240105T080003","Speed":2}')
    c.add("vod-seek", '{"Stream":0,"LensID":0,"BeginTime":"20240105T080000","EndTime":"20240105T080010",'
                      '"SeekTime":"20240105T080007","Speed":-2}')
    c.add("annexb", H264_KEY + H264_P + H264_P)
    write_dict("testcam_media", "fuzz_testcam_media_bodies",
               json_keys_dict(["QueryType", "BeginTime", "EndTime", "SeekTime", "Speed", "Stream", "LensID",
                               "PageSize", "PageIndex", "Year", "Month"],
                              ['"20240105T080000"', '"20260101T235959"', b"\x00\x00\x00\x01", b"\x00\x00\x01"]))


def package_file(magic, payload, firmware, custom=False):
    clear = payload
    scrambled = bytes(b ^ SCRAMBLE_TABLE[i % 16] for i, b in enumerate(clear))
    if firmware:
        h = bytearray(544)
        h[0:4] = magic
        h[8:12] = le32(0xA0000001)
        h[12:28] = b"fw-image".ljust(16, b"\0")
        h[28:32] = le32(10203)
        h[32:36] = le32(1)
        h[36:52] = b"ZX-3100".ljust(16, b"\0")
        h[52:60] = b"appfs".ljust(8, b"\0")
        h[60:64] = le32(len(payload))
        h[64:68] = le32(zlib.crc32(clear))
    else:
        h = bytearray(64)
        h[0:4] = magic
        h[8:12] = le32(0xA0000001)
        h[12:28] = b"ZX-3100".ljust(16, b"\0")
        h[28:32] = le32(1 if custom else 3)
        h[32:36] = le32(1)
        h[36:40] = le32(len(payload))
        h[40:44] = le32(zlib.crc32(clear))
    data = bytes(h) + scrambled
    return data[:4] + le32(zlib.crc32(data[8:])) + data[8:]


def package_seeds():
    c = Corpus("kevrin_package", "fuzz_kevrin_package")
    c.add("config", package_file(b"KCTH", b'[camera]\nname=line 3\n' * 4, False))
    c.add("custom", package_file(b"KCTH", bytes(range(256)), False, custom=True))
    c.add("config-one-byte", package_file(b"KCTH", b"Q", False))
    c.add("firmware", package_file(b"KUFH", bytes(range(200)) * 3, True))
    c.add("firmware-small", package_file(b"KUFH", b"\x7f", True))


def frame_record(ftype, payload, pts, audio=False):
    pad = (8 - len(payload) % 8) % 8
    if audio:
        fields = le32(8000) + le32(16) + le32(1) + le32(128000)
    else:
        fields = le32(1920) + le32(1080) + le32(25) + le32(4096)
    h = le32(0x12345678) + le32(ftype) + le32(len(payload)) + le32(33 if audio else 1) + fields
    h += le64(pts) + le32(pad) + le32(0) + b"\0" * 8
    return h + payload + b"\0" * pad


def frames_seeds():
    c = Corpus("kevrin_device", "fuzz_kevrin_frames")
    c.add("version", "V1.12.55")
    c.add("version-suffix", "V01.09.45_rc2")
    c.add("records", frame_record(0, H264_KEY, 40) + frame_record(4, ALAW[:40], 40, audio=True) +
          frame_record(1, H264_P, 80))
    c.add("record-after-garbage", b"xyz" + frame_record(1, b"0123456789", 7))


def cmd_frame(text):
    return bytes([1]) + le32(len(text)) + text


def media_frame(payload, channel=0, streamtype=16, frametype=6, plain=0):
    return bytes([2]) + le32(len(payload)) + bytes([channel, streamtype, frametype, plain]) + payload


def lumvale_frame_seeds():
    c = Corpus("lumvale_aes", "fuzz_lumvale_frame")
    c.add("command-frame", cmd_frame(b'{"operation":"handshake"}\0'))
    c.add("media-p-frame", media_frame(H264_P, 0, 1, 2))
    c.add("media-command-plain", media_frame(request(0x10101004), frametype=6, plain=1))
    text = b'{"operation":"logout"}\0'
    c.add("command-frame-keyed", bytes([1]) + le32(len(text)) +
          aes_cbc(PACKET_KEY_FRAME, bytes(16), zero_padded(text)))
    c.add("key-text", "AAECAwQFBgcICQoLDA0ODw==")


def receive_seeds():
    c = Corpus("lumvale_udp", "fuzz_lumvale_receive")
    # First byte even: the connection without a key.
    for name, text in CONTROL_TEXTS[6:11]:
        c.add(name, b"\x00" + cmd_frame(text.encode() + b"\0"))
    c.add("live-frame", b"\x00" + media_frame(message(0x11011002, media_v2(0, H264_KEY), stream=0), 0, 0, 1))
    c.add("reply", b"\x00" + media_frame(message(0x10111004, b'{"UTCDateTime":"x"}', result=100, userdata=3)))
    c.add("audio", b"\x00" + media_frame(message(0x11011002, media_v2(4, ALAW, video=False)), 0, 0, 4))


def framing_seeds():
    c = Corpus("lumvale_framing", "fuzz_lumvale_exframe")

    def framed(body):
        return MARKER + le32(len(body)) + body

    body1 = cmd_frame(b'{"operation":"handshake"}\0')
    body2 = media_frame(H264_P, 0, 1, 2)
    c.add("two-frames", b"\x37\x00" + framed(body1) + framed(body2))
    c.add("garbage-then-frame", b"\x91\x00" + b"B9&$_" + b"junk" + framed(body1))
    c.add("over-limit", b"\x13\x01" + framed(b"x" * 100) + framed(b"y" * 10))
    c.add("empty-body", b"\x01\x00" + framed(b""))


def kcp_segment(cmd, sn, data=b"", conv=0, frg=0, wnd=128, ts=100, una=0):
    return le32(conv) + bytes([cmd, frg]) + le16(wnd) + le32(ts) + le32(sn) + le32(una) + le32(len(data)) + data


def zkcp_seeds():
    c = Corpus("lumvale_kcp", "fuzz_lumvale_zkcp_input")

    def d(seg):
        assert len(seg) <= 255
        return bytes([len(seg)]) + seg

    framed = MARKER + le32(30) + cmd_frame(b'{"operation":"handshake"}\0')
    c.add("push", d(kcp_segment(81, 0, framed)))
    c.add("push-two-fragments", d(kcp_segment(81, 0, framed[:20], frg=1)) + d(kcp_segment(81, 1, framed[20:])))
    c.add("out-of-order", d(kcp_segment(81, 1, framed[20:])) + d(kcp_segment(81, 0, framed[:20], frg=1)) + b"\x00")
    c.add("ack-window", d(kcp_segment(82, 0, ts=90)) + d(kcp_segment(83, 0)) + d(kcp_segment(84, 0)) + b"\x00")
    c.add("push-and-update", d(kcp_segment(81, 0, framed)) + b"\x00\x00")


def base64_password_seeds():
    c = Corpus("vukc_common", "fuzz_vukc_base64_password")
    iv = bytes(range(48, 64))
    cipher = aes_cbc(PASSWORD_KEY, iv, pkcs7(b"s3cret!\0"))
    c.add("password-and-vector", b64(cipher) + b64(iv))   # split at its middle by the target
    c.add("base64", "QUJDREVGR0hJSktMTU5PUA==")
    c.add("base64-padding", "YWI=")


ONVIF_NS = ('xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
            'xmlns:tt="http://www.onvif.org/ver10/schema" '
            'xmlns:wsa5="http://www.w3.org/2005/08/addressing" '
            'xmlns:tds="http://www.onvif.org/ver10/device/wsdl" '
            'xmlns:trt="http://www.onvif.org/ver10/media/wsdl" '
            'xmlns:tev="http://www.onvif.org/ver10/events/wsdl" '
            'xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl" '
            'xmlns:timg="http://www.onvif.org/ver20/imaging/wsdl"')


def soap(body):
    return '<?xml version="1.0"?><s:Envelope %s><s:Body>%s</s:Body></s:Envelope>' % (ONVIF_NS, body)


def onvif_seeds():
    c = Corpus("kevrin_onvif", "fuzz_onvif_query")
    scopes = ('<d:Scopes>onvif://www.onvif.org/name/IPC onvif://www.onvif.org/location/country/china '
              'onvif://www.onvif.org/hardware/X1</d:Scopes>')
    replies = [
        ("probe-match",
         '<d:ProbeMatches><d:ProbeMatch><wsa5:EndpointReference><wsa5:Address>'
         'urn:uuid:1</wsa5:Address></wsa5:EndpointReference><d:XAddrs>'
         'http://10.0.0.2/onvif/device_service</d:XAddrs>' + scopes +
         '</d:ProbeMatch></d:ProbeMatches>'),
        ("device-information",
         '<tds:GetDeviceInformationResponse><tds:Manufacturer>Acme</tds:Manufacturer>'
         '<tds:Model>C1</tds:Model><tds:FirmwareVersion>V1.2</tds:FirmwareVersion>'
         '<tds:SerialNumber>SN9</tds:SerialNumber><tds:HardwareId>HW</tds:HardwareId>'
         '</tds:GetDeviceInformationResponse>'),
        ("capabilities",
         '<tds:GetCapabilitiesResponse><tds:Capabilities>'
         '<tt:Device><tt:XAddr>http://10.0.0.2/onvif/device_service</tt:XAddr></tt:Device>'
         '<tt:Media><tt:XAddr>http://10.0.0.2/Media</tt:XAddr></tt:Media>'
         '<tt:PTZ><tt:XAddr>http://10.0.0.2/onvif/ptz_service</tt:XAddr></tt:PTZ>'
         '<tt:Imaging><tt:XAddr>http://10.0.0.2/onvif/Imaging</tt:XAddr></tt:Imaging>'
         '<tt:Events><tt:XAddr>http://10.0.0.2:80/onvif/event_service</tt:XAddr></tt:Events>'
         '</tds:Capabilities></tds:GetCapabilitiesResponse>'),
        ("services",
         '<tds:GetServicesResponse><tds:Service><tds:Namespace>'
         'http://www.onvif.org/ver10/device/wsdl</tds:Namespace><tds:XAddr>http://10.0.0.2/d'
         '</tds:XAddr></tds:Service><tds:Service><tds:Namespace>'
         'http://www.onvif.org/ver20/imaging/wsdl</tds:Namespace><tds:XAddr>http://10.0.0.2/i'
         '</tds:XAddr></tds:Service></tds:GetServicesResponse>'),
        ("profiles",
         '<trt:GetProfilesResponse><trt:Profiles token="main" fixed="true"><tt:Name>mainStream'
         '</tt:Name><tt:PTZConfiguration><tt:PanTiltLimits><tt:Range><tt:XRange><tt:Min>-1'
         '</tt:Min><tt:Max>1</tt:Max></tt:XRange><tt:YRange><tt:Min>-0.5</tt:Min><tt:Max>0.5'
         '</tt:Max></tt:YRange></tt:Range></tt:PanTiltLimits><tt:ZoomLimits><tt:Range><tt:XRange>'
         '<tt:Min>0</tt:Min><tt:Max>2</tt:Max></tt:XRange></tt:Range></tt:ZoomLimits>'
         '</tt:PTZConfiguration></trt:Profiles><trt:Profiles token="sub"><tt:Name>subStream'
         '</tt:Name></trt:Profiles></trt:GetProfilesResponse>'),
        ("presets",
         '<tptz:GetPresetsResponse><tptz:Preset token="7"><tt:Name>door</tt:Name>'
         '<tt:PTZPosition><tt:PanTilt x="0.25" y="-0.5"/><tt:Zoom x="0.75"/></tt:PTZPosition>'
         '</tptz:Preset></tptz:GetPresetsResponse>'),
        ("video-sources",
         '<trt:GetVideoSourcesResponse><trt:VideoSources token="src0"><tt:Framerate>25'
         '</tt:Framerate><tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height>'
         '</tt:Resolution><tt:Imaging><tt:Brightness>50</tt:Brightness><tt:ColorSaturation>40'
         '</tt:ColorSaturation><tt:Contrast>30</tt:Contrast><tt:Sharpness>20</tt:Sharpness>'
         '</tt:Imaging></trt:VideoSources></trt:GetVideoSourcesResponse>'),
        ("imaging-options",
         '<timg:GetOptionsResponse><timg:ImagingOptions><tt:Brightness><tt:Min>1</tt:Min>'
         '<tt:Max>99</tt:Max></tt:Brightness><tt:Contrast><tt:Min>2</tt:Min></tt:Contrast>'
         '</timg:ImagingOptions></timg:GetOptionsResponse>'),
        ("imaging-settings",
         '<timg:GetImagingSettingsResponse><timg:ImagingSettings><tt:Brightness>60'
         '</tt:Brightness><tt:ColorSaturation>55.5</tt:ColorSaturation></timg:ImagingSettings>'
         '</timg:GetImagingSettingsResponse>'),
        ("stream-uri",
         '<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://10.0.0.2:554/s0</tt:Uri>'
         '</trt:MediaUri></trt:GetStreamUriResponse>'),
        ("subscription",
         '<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference>'
         '<wsa5:Address>http://10.0.0.2/event/sub1</wsa5:Address></tev:SubscriptionReference>'
         '</tev:CreatePullPointSubscriptionResponse>'),
        ("pull-messages",
         '<tev:PullMessagesResponse><tev:TerminationTime>T1</tev:TerminationTime>'
         '<tt:Message><tt:Source><tt:SimpleItem Name="VideoSourceToken" Value="src0"/>'
         '</tt:Source><tt:Data><tt:SimpleItem Name="IsMotion" Value="true"/></tt:Data>'
         '</tt:Message></tev:PullMessagesResponse>'),
        ("text-forms",
         '<tds:GetDeviceInformationResponse><tds:Manufacturer>Front<![CDATA[ ]]>Door</tds:Manufacturer>'
         '<tds:Model> <![CDATA[a\r\nb]]> </tds:Model><tds:FirmwareVersion>&#xFEFF;&#65279;&#x1F600;'
         '</tds:FirmwareVersion><tds:SerialNumber a="1" b=\'=\' c=">">SN</tds:SerialNumber>'
         '</tds:GetDeviceInformationResponse>'),
    ]
    for name, body in replies:
        c.add(name, soap(body))
    # Replies in other encodings: one its declaration names, one that ends in a stray byte.
    model = '<tds:GetDeviceInformationResponse><tds:Model>Caf\u00e9 \u20ac</tds:Model></tds:GetDeviceInformationResponse>'
    declared = soap(model).replace('<?xml version="1.0"?>', '<?xml version="1.0" encoding="windows-1252"?>')
    c.add("declared-windows-1252", declared.encode("cp1252"))
    c.add("utf-16-stray-byte", soap(model).encode("utf-16-le") + b"\0")
    elements = ["Envelope", "Body", "Header", "ProbeMatches", "ProbeMatch", "XAddrs", "Scopes", "Types",
                "EndpointReference", "Address", "GetDeviceInformationResponse", "Manufacturer", "Model",
                "FirmwareVersion", "SerialNumber", "HardwareId", "Capabilities", "XAddr", "Device", "Media", "PTZ",
                "Imaging", "Events", "Service", "Namespace", "Profiles", "Name", "PTZConfiguration", "PanTiltLimits",
                "ZoomLimits", "Range", "XRange", "YRange", "Min", "Max", "Preset", "PTZPosition", "PanTilt", "Zoom",
                "VideoSources", "Framerate", "Resolution", "Width", "Height", "Brightness", "ColorSaturation",
                "Contrast", "Sharpness", "ImagingOptions", "ImagingSettings", "MediaUri", "Uri",
                "SubscriptionReference", "TerminationTime", "Message", "Source", "Data", "SimpleItem"]
    entries = []
    for e in elements:
        entries += ["<tt:%s>" % e, "</tt:%s>" % e, e]
    for p in ("s", "d", "tt", "wsa5", "tds", "trt", "tev", "tptz", "timg"):
        entries += ["<%s:" % p, "</%s:" % p, "xmlns:%s=" % p]
    entries += ['<?xml version="1.0"?>', "<!DOCTYPE", "<!ATTLIST", "<![CDATA[", "]]>", "&amp;", "&#", "/>", 'token="',
                'Name="', 'Value="', 'x="', 'encoding="UTF-16"', 'encoding="ISO-8859-1"', 'encoding="windows-1252"', "http://www.w3.org/2003/05/soap-envelope",
                "http://schemas.xmlsoap.org/ws/2005/04/discovery", "http://www.onvif.org/ver10/schema",
                "onvif://www.onvif.org/name/", "http://10.0.0.2/onvif/device_service"]
    write_dict("kevrin_onvif", "fuzz_onvif_query", entries)


def http_answer_seeds():
    c = Corpus("kevrin_onvif", "fuzz_onvif_http_answer")
    # The first byte is the fuzz target's piece size, the rest the answer.
    answers = [
        ("length", b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: 5\r\n\r\nhello"),
        ("chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n"
                    b"6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n"),
        ("until-close", b"HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n<xml/>"),
        ("challenge", b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", "
                      b"nonce=\"abc\"\r\nContent-Length: 0\r\n\r\n"),
        ("continue", b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n"),
        ("folded", b"HTTP/1.1 200 OK\r\nX-A: 1\r\n  2\r\nContent-Length: 2\r\n\r\nok"),
        ("identity", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n<xml/>"),
    ]
    for i, (name, answer) in enumerate(answers):
        c.add(name, bytes([1 + i * 7]) + answer)
    # The first byte's high bit ends the input with a reset instead of a close.
    c.add("until-reset", bytes([0x80 | 3]) + b"HTTP/1.0 200 OK\r\n\r\n<xml/>")
    write_dict("kevrin_onvif", "fuzz_onvif_http_answer",
               ["HTTP/1.1 ", "HTTP/1.0 ", " 200 OK", "\r\n", "\r\n\r\n", "Content-Length: ",
                "Transfer-Encoding: chunked", "Transfer-Encoding: identity", "\r\n ", "WWW-Authenticate: ", ";",
                "0\r\n\r\n", "ffffffffffffffff", ": ", " 100 "])


def ws_frame(opcode, payload, fin=True, mask=b""):
    b0 = (0x80 if fin else 0) | opcode
    n = len(payload)
    m = 0x80 if mask else 0
    if n < 126:
        h = bytes([b0, m | n])
    elif n < 65536:
        h = bytes([b0, m | 126]) + struct.pack(">H", n)
    else:
        h = bytes([b0, m | 127]) + struct.pack(">Q", n)
    if mask:
        payload = bytes(c ^ mask[i % 4] for i, c in enumerate(payload))
    return h + mask + payload


WS_KEY = "dGhlIHNhbXBsZSBub25jZQ=="
WS_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="


def ws_seeds():
    c = Corpus("lumvale_ws", "fuzz_ws_frame")
    # First byte: the size of the pieces the stream is cut into.
    framed = MARKER + le32(30) + cmd_frame(b'{"operation":"handshake"}\0')
    c.add("binary", b"\x00" + ws_frame(2, framed))
    c.add("binary-masked", b"\x05" + ws_frame(2, framed, mask=b"\x12\x34\x56\x78"))
    c.add("fragments", b"\x01" + ws_frame(2, framed[:10], fin=False) + ws_frame(0, framed[10:]))
    c.add("ping-text-close", b"\x02" + ws_frame(9, b"hi") + ws_frame(1, b"text") + ws_frame(8, b"\x03\xe8"))
    c.add("long-length", b"\x07" + ws_frame(2, b"x" * 300))
    for name, server in (("fuzz_ws_handshake_server", True), ("fuzz_ws_handshake_client", False)):
        h = Corpus("lumvale_ws", name)
        if server:
            h.add("request", "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                             % WS_KEY)
            h.add("request-tokens", "GET / HTTP/1.1\r\nUpgrade: h2c, websocket\r\nConnection: keep-alive, Upgrade"
                                    "\r\nSec-WebSocket-Key: %s\r\n\r\n" % WS_KEY)
        else:
            h.add("answer", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: %s\r\n\r\n" % WS_ACCEPT)
            h.add("answer-and-frame", ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                       "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % WS_ACCEPT)
                  .encode() + ws_frame(2, b"abc"))
        write_dict("lumvale_ws", name, ["GET ", " HTTP/1.1\r\n", "HTTP/1.1 101 Switching Protocols\r\n", "\r\n",
                                        "\r\n\r\n", "Host: ", "Upgrade: ", "websocket", "Connection: ",
                                        "Sec-WebSocket-Key: ", "Sec-WebSocket-Accept: ", "Sec-WebSocket-Version: 13",
                                        WS_KEY, WS_ACCEPT, ", "])


def annexb_units(data, starts):
    """Cuts an Annex-B stream before every NAL unit whose type is in starts
    (given as a function of the unit's first byte)."""
    cuts = []
    i = 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0 or i + 3 >= len(data):
            break
        if starts(data[i + 3]):
            cuts.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
        i += 3
    cuts.append(len(data))
    return [data[a:b] for a, b in zip(cuts, cuts[1:]) if b > a]


def decode_record(data, key, hevc=False, mode=0):
    return bytes([(1 if key else 0) | (2 if hevc else 0) | (mode << 2)]) + le16(len(data)) + data


def decode_seeds():
    """fuzz_melvane_decode: the test camera's H.264 recording (access units
    start at their delimiter) and tests/melvane/tiny.hevc (64x64, made with
    ffmpeg's libx265), as the decoder's frame records."""
    root = os.path.dirname(TESTS)
    with open(os.path.join(root, "tools", "testcam", "media", "testpattern.h264"), "rb") as f:
        h264 = annexb_units(f.read(), lambda b: b & 0x1F == 9)
    with open(os.path.join(TESTS, "melvane", "tiny.hevc"), "rb") as f:
        hevc = annexb_units(f.read(), lambda b: (b >> 1) & 0x3F in (32, 35) or (b >> 1) & 0x3F < 32)
    c = Corpus("melvane", "fuzz_melvane_decode")
    c.add("h264-key", decode_record(h264[0], True))
    c.add("h264-key-and-two", b"".join(decode_record(u, i == 0, mode=i) for i, u in enumerate(h264[:3])))
    c.add("h264-no-key-first", decode_record(h264[1], False) + decode_record(h264[0], True))
    c.add("h264-cut-key", decode_record(h264[0][: len(h264[0]) // 2], True) + decode_record(h264[1], False))
    c.add("hevc-stream", b"".join(decode_record(u, True, hevc=True, mode=1) for u in hevc[:8]))
    c.add("codec-switch", decode_record(h264[0], True) + b"".join(decode_record(u, True, hevc=True) for u in hevc[:4]))


def main():
    for fn in (dispatch_seeds, testcam_commands_seeds, lan_seeds, reply_parser_seeds, sadp_seeds, search_record_seeds, control_seeds,
               server_login_seeds, media_bodies_seeds, package_seeds, frames_seeds, lumvale_frame_seeds,
               receive_seeds, framing_seeds, zkcp_seeds, base64_password_seeds, onvif_seeds, http_answer_seeds, ws_seeds,
               decode_seeds):
        fn()
    return 0


if __name__ == "__main__":
    sys.exit(main())
