#!/usr/bin/python3
"""SMTP peer for the tests, on aiosmtpd (run it with /usr/bin/python3, the interpreter that has it).

Listens on 127.0.0.1, each listener on a port the system chooses:
  plain           plain text, offers STARTTLS with the good certificate
  implicit        TLS from the start with the good certificate
  plain_wrong     plain text, offers STARTTLS with the certificate for another host name
  implicit_wrong  TLS from the start with the certificate for another host name
Every listener offers AUTH PLAIN, LOGIN and CRAM-MD5 (also without TLS) for one account,
refuses the chosen recipients with 550, and writes every accepted message into --spool as
NNNN.eml (the data as received, after the server's dot-unstuffing) and NNNN.json (envelope,
account, TLS). With --maildir, every accepted message is also delivered into that Maildir (as a
local delivery agent would: a Return-Path and a Delivered-To line on top, written into tmp/,
owned like the Maildir, then moved into new/), so a POP3 server reading that Maildir serves it.
Once listening, one JSON line with the ports goes to stdout. The peer ends on SIGTERM or when its
stdin closes (the test that started it is gone).
"""
import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import secrets
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, spool, user, password, refused, maildir=None):
        self.spool = spool
        self.maildir = maildir
        self.user = user.encode()
        self.password = password.encode()
        self.refused = {r.lower() for r in refused}
        self.count = 0

    def authenticator(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == self.user and auth_data.password == self.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    # CRAM-MD5 (RFC 2195), which aiosmtpd does not carry itself.
    async def auth_CRAM__MD5(self, server, args):
        if len(args) != 1:
            await server.push("501 5.5.2 No initial response with CRAM-MD5")
            return AuthResult(success=False, handled=True)
        challenge = "<%s.%d@smtp-peer>" % (secrets.token_hex(8), os.getpid())
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        login, _, digest = answer.rpartition(b" ")
        expected = hmac.new(self.password, challenge.encode(), hashlib.md5).hexdigest().encode()
        ok = login == self.user and hmac.compare_digest(digest.lower(), expected)
        return AuthResult(success=ok, handled=False,
                          auth_data=LoginPassword(login, b"") if ok else None)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: recipient refused" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.spool, "%04d" % self.count)
        login = getattr(session.auth_data, "login", None)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": login.decode() if isinstance(login, bytes) else login,
            "authenticated": bool(session.authenticated),
            "tls": session.ssl is not None or server.transport.get_extra_info("sslcontext") is not None,
            "helo": session.host_name,
        }
        for suffix, payload in ((".eml", envelope.original_content or envelope.content),
                                (".json", json.dumps(meta).encode())):
            with open(base + suffix + ".tmp", "wb") as out:
                out.write(payload)
            os.rename(base + suffix + ".tmp", base + suffix)
        if self.maildir:
            self.deliver(envelope)
        return "250 2.0.0 Accepted as %04d" % self.count

    def deliver(self, envelope):
        content = envelope.original_content or envelope.content
        if isinstance(content, str):
            content = content.encode()
        top = "Return-Path: <%s>\r\n" % (envelope.mail_from or "")
        for rcpt in envelope.rcpt_tos:
            top += "Delivered-To: %s\r\n" % rcpt
        now = time.time()
        name = "%d.M%dP%dQ%d.smtp-peer" % (int(now), int((now % 1) * 1000000), os.getpid(), self.count)
        owner = os.stat(self.maildir)
        tmp = os.path.join(self.maildir, "tmp", name)
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as out:
            out.write(top.encode() + content)
        if os.geteuid() == 0:
            # The mail processes of the POP3 server run as the Maildir's owner.
            os.chown(tmp, owner.st_uid, owner.st_gid)
        os.rename(tmp, os.path.join(self.maildir, "new", name))


def tls_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


async def main(args):
    handler = Handler(args.spool, args.user, args.password, args.refuse, args.maildir)
    loop = asyncio.get_running_loop()
    good = tls_context(args.cert, args.key)
    wrong = tls_context(args.wrong_cert, args.wrong_key)

    def factory(starttls_context):
        return lambda: SMTP(handler, hostname="smtp-peer", tls_context=starttls_context,
                            auth_require_tls=False, authenticator=handler.authenticator,
                            timeout=60, loop=loop)

    layout = {
        "plain": (good, None),
        "implicit": (None, good),
        "plain_wrong": (wrong, None),
        "implicit_wrong": (None, wrong),
    }
    ports = {}
    servers = []
    for name, (starttls_context, implicit_context) in layout.items():
        server = await loop.create_server(factory(starttls_context), "127.0.0.1", 0,
                                          ssl=implicit_context)
        servers.append(server)
        ports[name] = server.sockets[0].getsockname()[1]

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)

    def stdin_readable():
        if not os.read(sys.stdin.fileno(), 4096):
            loop.remove_reader(sys.stdin.fileno())
            stop.set()

    loop.add_reader(sys.stdin.fileno(), stdin_readable)
    print(json.dumps(ports), flush=True)
    await stop.wait()
    for server in servers:
        server.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--spool", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--wrong-cert", required=True)
    parser.add_argument("--wrong-key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--maildir", default=None)
    asyncio.run(main(parser.parse_args()))
