#!/usr/bin/python3
"""WebSocket peer of the transport tests, on Debian's python3-websockets.

ws_peer.py server [RCVBUF [noping]]
                             listens on 127.0.0.1 (a free port), prints "ready PORT",
                             echoes every binary message ("msg LEN SEQ" first),
                             pings every 200 ms (1 s time-out; not with "noping": a
                             reader that stalls cannot see pongs) and obeys text messages:
                             "fragment N" sends a binary message of N bytes in three
                             fragments with a ping between them, "close" closes with
                             1000. Lines on stdin: "stall" stops reading, "resume"
                             reads again. Prints "open" and "closed CODE".
ws_peer.py clients PORT N    N clients at once on 127.0.0.1:PORT; each sends one binary
                             message and waits for it back; prints "ok I" per client
                             and "done COUNT".
"""
import asyncio
import socket
import sys

import websockets


def say(line):
    print(line, flush=True)


async def serve(rcvbuf, ping):
    reading = asyncio.Event()
    reading.set()

    async def watch_stdin():
        loop = asyncio.get_running_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                return
            if line.strip() == "stall":
                reading.clear()
                say("stalled")
            elif line.strip() == "resume":
                reading.set()

    async def handler(ws, path):
        say("open")
        try:
            while True:
                await reading.wait()
                msg = await ws.recv()
                if isinstance(msg, str):
                    words = msg.split()
                    if words[0] == "fragment":
                        n = int(words[1])
                        data = bytes((i * 7 + 3) & 0xFF for i in range(n))
                        cuts = [0, n // 3, 2 * n // 3, n]

                        async def parts():
                            for k in range(3):
                                yield data[cuts[k]:cuts[k + 1]]
                                if k == 0:
                                    await ws.ping(b"between")

                        await ws.send(parts())
                    elif words[0] == "close":
                        await ws.close(1000)
                    continue
                seq = int.from_bytes(msg[:4], "big") if len(msg) >= 4 else -1
                say("msg %d %d" % (len(msg), seq))
                await ws.send(msg)
        except websockets.ConnectionClosed:
            pass
        say("closed %s" % ws.close_code)

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    async with websockets.serve(handler, sock=sock, ping_interval=0.2 if ping else None, ping_timeout=1, max_size=None,
                                max_queue=1):
        say("ready %d" % sock.getsockname()[1])
        await watch_stdin()


async def clients(port, count):
    async def one(i):
        data = b"client %d " % i + bytes(range(256)) * 4
        async with websockets.connect("ws://127.0.0.1:%d/" % port, max_size=None, open_timeout=20) as ws:
            await ws.send(data)
            back = await asyncio.wait_for(ws.recv(), 20)
            if back == data:
                say("ok %d" % i)

    results = await asyncio.gather(*(one(i) for i in range(count)), return_exceptions=True)
    for r in results:
        if isinstance(r, Exception):
            say("error %r" % r)
    say("done %d" % sum(1 for r in results if r is None))


def main():
    if sys.argv[1] == "server":
        asyncio.run(serve(int(sys.argv[2]) if len(sys.argv) > 2 else 0, "noping" not in sys.argv[3:]))
    else:
        asyncio.run(clients(int(sys.argv[2]), int(sys.argv[3])))


if __name__ == "__main__":
    main()
