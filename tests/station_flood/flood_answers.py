#!/usr/bin/python3
"""Search announcements as a host on the LAN may send them: each claims a camera
of its own (serial number, MAC) with the given channel and stream counts, at an
address of the given /16 (NET.0.1, NET.0.2, ...) where no camera listens, or all
at one given address (a host that answers there for every one of them). The datagram format is the one
platform/sadp/README.md describes.

  flood_answers.py --count 3000 --rate 100 --channels 256 --streams 256
"""
import argparse
import json
import socket
import struct
import time


def datagram(i, args):
    n = i % args.addresses if args.addresses else i
    address = args.address or "%s.%d.%d" % (args.net, n // 250, 1 + n % 250)
    body = json.dumps({
        "DeviceType": "IPC", "SerialNo": "%s-%06d" % (args.prefix, i), "CloudID": "C%d" % i,
        "DeviceModel": "M1", "DeviceName": "flood", "DHCP": 0, "Address": address,
        "Submask": "255.0.0.0", "GateWay": args.net + ".0.1", "DNS": args.net + ".0.1",
        "MAC": "02:ff:%02x:%02x:%02x:01" % ((i >> 16) & 255, (i >> 8) & 255, i & 255),
        "SoftwareVersion": "V01.12.72", "NetProtocolSet": 0x80,
        "ChannelNum": args.channels, "StreamCount": args.streams,
    }, separators=(",", ":")).encode()
    mac = bytes([0x02, 0xFF, (i >> 16) & 255, (i >> 8) & 255, i & 255, 1])
    # magic, version, type 3 (announcement), body length, transaction id, MAC, request port, value
    header = b"ZSDP" + struct.pack(">BBHI6sHi", 1, 3, len(body), i + 1, mac, args.request_port, 0)
    return header + body


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--count", type=int, default=3000)
    p.add_argument("--rate", type=float, default=100.0, help="datagrams per second")
    p.add_argument("--channels", type=int, default=256)
    p.add_argument("--streams", type=int, default=256)
    p.add_argument("--prefix", default="FLOOD")
    p.add_argument("--net", default="127.200", help="first two numbers of the claimed addresses")
    p.add_argument("--addresses", type=int, default=0, help="claim only this many addresses, in turn (0: one each)")
    p.add_argument("--address", default="", help="claim this one address for every camera (over --net)")
    p.add_argument("--to", default="127.255.255.255")
    p.add_argument("--port", type=int, default=37311, help="where announcements go")
    p.add_argument("--request-port", type=int, default=37310)
    args = p.parse_args()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    start = time.monotonic()
    for i in range(args.count):
        # Paced against the start, so that a slow moment is caught up.
        delay = start + i / args.rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        s.sendto(datagram(i, args), (args.to, args.port))
    print("flood_answers: %d sent in %.1f s" % (args.count, time.monotonic() - start))


if __name__ == "__main__":
    main()
