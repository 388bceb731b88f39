#!/usr/bin/python3
"""An FTPS server (TLS required on both channels) that misbehaves on purpose.

  scripted_ftps.py MODE CERT KEY ROOT USER PASSWORD

MODE "wrongcode": answers a finished download with 250 instead of 226.
MODE "stall": sends the first 4096 bytes of a download, then nothing more.
MODE "nosize": does not tell a file's size (SIZE is refused), so a client
learns it only from the bytes that arrive.
MODE "hold": sends the first 8192 bytes of a download (at most one chunk
more), then holds the rest until a file ROOT.go appears.
Listens on 127.0.0.1 on a free port and prints that port on the first line.
The password is read from the environment variable named by PASSWORD, so it
never appears in a process list.
"""
import os
import sys
import time

from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

STALL_AFTER = 4096
HOLD_AT = 8192


class PatientDTP(TLS_DTPHandler):
    # libcurl secures the data connection before it sends RETR; the stock
    # handler takes that early connection for a dropped one and closes it.
    def readable(self):
        if self._ssl_accepting or self._ssl_want_read:
            return True
        if not self.receive and not self._initialized:
            return False
        return super().readable()


class WrongCodeHandler(TLS_FTPHandler):
    dtp_handler = PatientDTP

    def respond(self, resp, *args, **kwargs):
        if resp.startswith("226"):
            resp = "250 Transfer done."
        return super().respond(resp, *args, **kwargs)


class StallingDTP(PatientDTP):
    def writable(self):
        return self.tot_bytes_sent < STALL_AFTER and super().writable()


class StallHandler(TLS_FTPHandler):
    dtp_handler = StallingDTP


class HoldingDTP(PatientDTP):
    def writable(self):
        if self.tot_bytes_sent >= HOLD_AT and not os.path.exists(self.cmd_channel.release_file):
            # The socket stays writable: a short nap keeps the loop from spinning.
            time.sleep(0.005)
            return False
        return super().writable()


class HoldHandler(TLS_FTPHandler):
    dtp_handler = HoldingDTP
    release_file = None


class NoSizeHandler(TLS_FTPHandler):
    dtp_handler = PatientDTP

    def ftp_SIZE(self, path):
        self.respond("502 Command not implemented.")


def main():
    mode, cert, key, root, user, password_env = sys.argv[1:7]
    handler = {"wrongcode": WrongCodeHandler, "stall": StallHandler, "nosize": NoSizeHandler,
               "hold": HoldHandler}[mode]
    handler.release_file = root.rstrip("/") + ".go"
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ[password_env], root, perm="elr")
    handler.authorizer = authorizer
    context = SSL.Context(SSL.TLS_METHOD)
    context.use_certificate_chain_file(cert)
    context.use_privatekey_file(key)
    # Clients resume the control channel's session on the data channel.
    context.set_session_id(b"scripted-ftps")
    handler.ssl_context = context
    handler.tls_control_required = True
    handler.tls_data_required = True
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    # The test ends the server; it never outlives its parent by much.
    server.serve_forever(timeout=0.5, blocking=True)


if __name__ == "__main__":
    main()
