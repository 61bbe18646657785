"""FTP peer for the tests (Debian's python3-pyftpdlib, run with /usr/bin/python3).

Listens on 127.0.0.1, each listener on a port the system chooses:
  tls    explicit TLS (AUTH TLS), required on the control and the data connections
  plain  plain FTP
Both serve one root folder to one account with full rights. Once listening, one JSON line with
the ports goes to stdout. The peer ends on SIGTERM or when its standard input closes.
"""
import argparse
import json
import os
import signal
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer


class HandshakeFirstDTPHandler(TLS_DTPHandler):
    """Data channel that finishes the TLS handshake before anything else.

    A client starts the handshake as soon as the data connection is up, before it sends the
    transfer command; the stock handler then finds the channel readable while no transfer is
    set up and closes it."""

    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class Tls(TLS_FTPHandler):
        pass

    # No pause after a wrong password: the tests try one on purpose.
    Tls.auth_failed_timeout = 0
    Tls.authorizer = authorizer
    Tls.certfile = args.cert
    Tls.keyfile = args.key
    Tls.tls_control_required = True
    Tls.tls_data_required = True
    Tls.dtp_handler = HandshakeFirstDTPHandler

    class Plain(FTPHandler):
        pass

    Plain.auth_failed_timeout = 0
    Plain.authorizer = authorizer

    ioloop = IOLoop.instance()
    servers = {
        "tls": FTPServer(("127.0.0.1", 0), Tls, ioloop=ioloop),
        "plain": FTPServer(("127.0.0.1", 0), Plain, ioloop=ioloop),
    }
    ports = {name: server.socket.getsockname()[1] for name, server in servers.items()}
    print(json.dumps(ports), flush=True)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    ioloop.loop()


if __name__ == "__main__":
    main()
