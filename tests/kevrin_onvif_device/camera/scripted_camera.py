#!/usr/bin/env python3
"""A scripted ONVIF camera for the client tests.

Serves HTTP on the given loopback address and a free port (printed as
"PORT <n>" on the first line of stdout). A POST is named by the local name of
the first element in its SOAP Body, read namespace-aware; it is answered with
replies/<name>.xml, where "{base}" becomes this camera's http://host:port.
Knobs are read from a JSON file on every request, per operation name with
"*" for all: status, delay (s), fault (answer replies/Fault.xml), silence
(never answer), challenge (a WWW-Authenticate value sent with 401 to a
request without Authorization), silence_authorized (never answer a request
that carries Authorization), fixture (another reply file), body (literal
reply text), file (a file sent as it is, for GETs of images), size (that
many filler bytes), script (a list of knobs for the first, second, ...
request of the operation, the last one repeating), digest (an object with
"user", "realm" and "nonce": HTTP Digest checked as a server does, with the
camera's password, the same nonce issued on every challenge and a nonce count
that must grow; anything else gets 401 with the challenge), trickle (send the
answer one byte per 100 ms), flood (an answer of that many filler bytes,
written as it goes) with chunked (in chunked transfer coding instead of with a
Content-Length), unframed (no Content-Length: the answer ends where the
connection closes), reset_after (unframed, and the connection is reset after
that many bytes of the body). Every request is recorded as a JSON line when it arrives
("request") and when its answer is written ("done"). The camera ends when
its standard input closes.
"""
import argparse
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SOAP = "{http://www.w3.org/2003/05/soap-envelope}"
SECEXT = "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd}"
UTILITY = "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd}"
ADDRESSING = "{http://www.w3.org/2005/08/addressing}"
MAX_BODY = 1 << 20
MAX_SILENCE = 30.0


def split_tag(tag):
    if tag.startswith("{"):
        ns, local = tag[1:].split("}", 1)
        return ns, local
    return "", tag


def security_verdict(root, password):
    """'none' without a UsernameToken, else 'ok' or 'bad' for its password digest."""
    token = root.find(".//" + SECEXT + "UsernameToken")
    if token is None:
        return "none", ""
    user = token.findtext(SECEXT + "Username") or ""
    digest = token.findtext(SECEXT + "Password") or ""
    nonce = token.findtext(SECEXT + "Nonce") or ""
    created = token.findtext(UTILITY + "Created") or ""
    try:
        raw = base64.b64decode(nonce, validate=True)
    except ValueError:
        return "bad", user
    want = base64.b64encode(hashlib.sha1(raw + created.encode() + password.encode()).digest()).decode()
    return ("ok" if want == digest else "bad"), user


class Camera(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, opts):
        super().__init__((opts.host, 0), Handler)
        self.opts = opts
        self.base = "http://%s:%d" % (opts.host, self.server_address[1])
        self.lock = threading.Lock()
        self.seq = 0
        self.counts = {}
        self.knob_text = None
        self.nonce_counts = {}

    def digest_verdict(self, handler, knob):
        """'ok' for an Authorization that answers the knob's challenge with a fresh count, else why not."""
        value = handler.headers.get("Authorization") or ""
        if not value.startswith("Digest "):
            return "no digest"
        fields = {}
        for part in value[7:].split(","):
            name, eq, val = part.strip().partition("=")
            if eq:
                fields[name] = val.strip('"')
        md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
        ha1 = md5("%s:%s:%s" % (knob["user"], knob["realm"], self.opts.password))
        ha2 = md5("%s:%s" % (handler.command, fields.get("uri", "")))
        want = md5(":".join([ha1, fields.get("nonce", ""), fields.get("nc", ""), fields.get("cnonce", ""),
                             fields.get("qop", ""), ha2]))
        if fields.get("username") != knob["user"] or fields.get("realm") != knob["realm"]:
            return "wrong login"
        if fields.get("nonce") != knob["nonce"] or fields.get("uri") != handler.path:
            return "wrong nonce or uri"
        if fields.get("response") != want:
            return "wrong response"
        try:
            nc = int(fields.get("nc", ""), 16)
        except ValueError:
            return "bad count"
        with self.lock:
            if nc <= self.nonce_counts.get(knob["nonce"], 0):
                return "replayed count"
            self.nonce_counts[knob["nonce"]] = nc
        return "ok"

    def knobs(self, op):
        try:
            with open(self.opts.knobs, encoding="utf-8") as f:
                text = f.read()
            table = json.loads(text)
        except (OSError, ValueError):
            text, table = "", {}
        # New knobs start their scripts from the beginning.
        with self.lock:
            if text != self.knob_text:
                self.knob_text = text
                self.counts = {}
            n = self.counts.get(op, 0)
            self.counts[op] = n + 1
        merged = dict(table.get("*", {}))
        merged.update(table.get(op, {}))
        script = merged.pop("script", None)
        if script:
            merged.update(script[min(n, len(script) - 1)])
        return merged

    def record(self, entry):
        with self.lock:
            with open(self.opts.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def next_seq(self):
        with self.lock:
            self.seq += 1
            return self.seq


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.serve("GET:" + self.path.split("?", 1)[0], b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            self.send_error(413)
            return
        body = self.rfile.read(length)
        self.serve(None, body)

    def serve(self, op, body):
        cam = self.server
        entry = {"event": "request", "seq": cam.next_seq(), "t": time.monotonic(),
                 "method": self.command, "target": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("utf-8", "replace"), "wellFormed": False,
                 "op": op or "", "ns": "", "security": "none", "user": "", "action": "", "to": ""}
        if op is None:
            try:
                root = ET.fromstring(body)
                entry["wellFormed"] = True
                operation = next(iter(root.find(SOAP + "Body")), None)
                if operation is not None:
                    entry["ns"], entry["op"] = split_tag(operation.tag)
                entry["security"], entry["user"] = security_verdict(root, cam.opts.password)
                header = root.find(SOAP + "Header")
                if header is not None:
                    entry["action"] = header.findtext(ADDRESSING + "Action") or ""
                    entry["to"] = header.findtext(ADDRESSING + "To") or ""
            except (ET.ParseError, TypeError):
                pass
        op = entry["op"]
        cam.record(entry)
        knobs = cam.knobs(op)
        authorized = self.headers.get("Authorization") is not None

        if knobs.get("silence") or (authorized and knobs.get("silence_authorized")):
            time.sleep(MAX_SILENCE)
            self.close_connection = True
            return
        time.sleep(float(knobs.get("delay", 0)))

        status = int(knobs.get("status", 200))
        extra = []
        digest = knobs.get("digest")
        verdict = cam.digest_verdict(self, digest) if digest else ""
        if digest and verdict != "ok":
            status = 401
            extra.append(("WWW-Authenticate", 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5'
                          % (digest["realm"], digest["nonce"])))
            reply = verdict.encode()
        elif knobs.get("challenge") and not authorized:
            status = 401
            extra.append(("WWW-Authenticate", knobs["challenge"]))
            reply = b"<html>401</html>"
        elif "body" in knobs:
            reply = knobs["body"].encode("utf-8")
        elif "file" in knobs:
            with open(knobs["file"], "rb") as f:
                reply = f.read()
        elif "size" in knobs:
            reply = b"\xff" * int(knobs["size"])
        else:
            name = "Fault.xml" if knobs.get("fault") else knobs.get("fixture", op + ".xml")
            try:
                with open(os.path.join(cam.opts.replies, os.path.basename(name)), encoding="utf-8") as f:
                    reply = f.read().replace("{base}", cam.base).encode("utf-8")
            except OSError:
                status, reply = 400, b"no reply for " + op.encode("utf-8", "replace")
        flood = int(knobs.get("flood", 0))
        chunked = bool(knobs.get("chunked")) and flood > 0
        reset_after = knobs.get("reset_after")
        unframed = bool(knobs.get("unframed")) or reset_after is not None
        if reset_after is not None:
            reply = reply[:int(reset_after)]
        self.send_response(status)
        kind = "image/jpeg" if self.command == "GET" else "application/soap+xml; charset=utf-8"
        self.send_header("Content-Type", kind)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not unframed:
            self.send_header("Content-Length", str(flood or len(reply)))
        self.send_header("Connection", "close")
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        try:
            if flood:
                self.write_flood(flood, chunked)
            elif knobs.get("trickle"):
                deadline = time.monotonic() + MAX_SILENCE
                for i in range(len(reply)):
                    if time.monotonic() > deadline:
                        break
                    self.wfile.write(reply[i:i + 1])
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self.wfile.write(reply)
            self.wfile.flush()
            if reset_after is not None:
                self.reset()
        except (BrokenPipeError, ConnectionResetError):
            pass   # the client refused the rest
        self.close_connection = True
        cam.record({"event": "done", "seq": entry["seq"], "t": time.monotonic(), "status": status,
                    "digest": verdict})

    def reset(self):
        """Closes with a zero linger, so the client gets a reset after what was written."""
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.rfile.close()   # its reference would keep the socket open
        self.connection.close()

    def write_flood(self, size, chunked):
        block = b"<" + b"x" * 65535
        left = size
        while left > 0:
            piece = block[:min(left, len(block))]
            if chunked:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                self.wfile.write(piece)
            left -= len(piece)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--replies", required=True)
    p.add_argument("--knobs", required=True)
    p.add_argument("--log", required=True)
    opts = p.parse_args()
    # The login the UsernameToken is checked against comes from the environment.
    opts.password = os.environ.get("ONVIF_CAMERA_PASSWORD", "")
    cam = Camera(opts)
    # The test holds our standard input open: when it ends, however it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    sys.stdout.write("PORT %d\n" % cam.server_address[1])
    sys.stdout.flush()
    cam.serve_forever()


if __name__ == "__main__":
    main()
