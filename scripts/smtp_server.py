#!/usr/bin/python3
# A small SMTP server for the integration tests (Debian: python3-aiosmtpd).
# Every accepted message is stored as NNNNNN.eml (the bytes as received,
# dots unstuffed) with NNNNNN.json (HELO, MAIL FROM, RCPT TO, whether the
# session was over TLS, the AUTH user or null) written last.
# Recipients beginning "reject" are refused with 550; a sender beginning
# "reject" is refused with 550 at MAIL FROM.
# usage: smtp_server.py PORT SPOOL_DIR PIDFILE [TLS_DIR PORT_DIR]
#
# PORT is the plain server: no STARTTLS, no AUTH. Given TLS_DIR (the
# certificates made by scripts/mailservers) the same process also listens on
# the ports below, each on a free port written to PORT_DIR/NAME.port:
#   smtp-starttls        STARTTLS; AUTH required, offered only after TLS
#   smtps                TLS from the first byte; AUTH required
#   smtp-auth-plain      no TLS; AUTH PLAIN/LOGIN required, allowed in clear
#   smtp-notls           the plain server again (neither STARTTLS nor AUTH)
#   smtp-bad-NAME        TLS from the first byte with the NAME certificate
#                        (wronghost, expired, selfsigned); no AUTH
#   smtp-refuse-starttls offers STARTTLS and answers it with 454
# AUTH accepts user "sender" with password "pw-sender" (PLAIN, LOGIN,
# CRAM-MD5) or bearer token "token-sender" (XOAUTH2).
# The pid file is written once every port accepts connections.
import asyncio
import base64
import binascii
import hashlib
import hmac
import json
import logging
import os
import re
import secrets
import signal
import ssl
import sys
import time
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING, auth_mechanism, syntax

PORT, SPOOL, PIDFILE = int(sys.argv[1]), sys.argv[2], sys.argv[3]
TLS_DIR = sys.argv[4] if len(sys.argv) > 5 else None
PORT_DIR = sys.argv[5] if len(sys.argv) > 5 else None
REJECT = re.compile(r"^<?reject", re.I)
PASSWORDS = {"sender": "pw-sender"}
TOKENS = {"sender": "token-sender"}

# AUTH in clear is what smtp-auth-plain is for, and aiosmtpd complains about
# its own use of Session.login_data on every successful AUTH.
warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
QUIET = ("auth_require_tls", "Session.login_data")
logging.getLogger("mail.log").addFilter(lambda record: not any(q in record.getMessage() for q in QUIET))


class Handler:
    seq = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if REJECT.search(address):
            return "550 5.1.0 <%s>: Sender address rejected" % address
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 2.1.0 Ok"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in ("", "<>") or REJECT.search(address):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 Ok"

    async def handle_DATA(self, server, session, envelope):
        Handler.seq += 1
        base = os.path.join(SPOOL, "%06d" % Handler.seq)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        user = None
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            user = session.auth_data.login.decode("utf-8", "replace")
        meta = {"helo": session.host_name, "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                "tls": server.transport.get_extra_info("ssl_object") is not None, "auth": user}
        with open(base + ".tmp", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".tmp", base + ".json")
        return "250 2.0.0 Ok: queued"


def check_password(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode("utf-8", "replace")
    password = auth_data.password.decode("utf-8", "replace")
    if login in PASSWORDS and hmac.compare_digest(PASSWORDS[login], password):
        return AuthResult(success=True, auth_data=LoginPassword(auth_data.login, b""))
    return AuthResult(success=False, handled=False)


class LongLineSMTP(SMTP):
    line_length_limit = 65536


class AuthSMTP(LongLineSMTP):
    """Adds CRAM-MD5 and XOAUTH2 to aiosmtpd's PLAIN and LOGIN."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.command_size_limits["AUTH"] = 12288  # RFC 4954's limit; bearer tokens are long

    def _granted(self, user):
        return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))

    async def _response(self, args):
        """The client's initial response, or the answer to an empty challenge."""
        if len(args) < 2:
            return await self.challenge_auth("")
        try:
            return base64.b64decode(args[1], validate=True)
        except binascii.Error:
            await self.push("501 5.5.2 Can't decode base64")
            return MISSING

    @auth_mechanism("CRAM-MD5")
    async def auth_CRAM_MD5(self, _, args):
        if len(args) > 1:
            await self.push("501 5.5.2 CRAM-MD5 takes no initial response")
            return AuthResult(success=False, handled=True)
        challenge = "<%d.%d@%s>" % (secrets.randbelow(10**9), time.time_ns(), self.hostname)
        answer = await self.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.decode("utf-8", "replace").rpartition(" ")
        if user in PASSWORDS:
            want = hmac.new(PASSWORDS[user].encode(), challenge.encode(), hashlib.md5).hexdigest()
            if hmac.compare_digest(want, digest.lower()):
                return self._granted(user)
        return AuthResult(success=False, handled=False)

    # "user=NAME\x01auth=Bearer TOKEN\x01\x01"
    @auth_mechanism("XOAUTH2")
    async def auth_XOAUTH2(self, _, args):
        blob = await self._response(args)
        if blob is MISSING:
            return AuthResult(success=False, handled=True)
        parts = blob.decode("utf-8", "replace").split("\x01")
        if len(parts) >= 3 and parts[-2:] == ["", ""]:
            fields = dict(p.split("=", 1) for p in parts[:-2] if "=" in p)
            user, auth = fields.get("user", ""), fields.get("auth", "")
            if user in TOKENS and auth.startswith("Bearer ") and hmac.compare_digest(TOKENS[user], auth[7:]):
                return self._granted(user)
        return AuthResult(success=False, handled=False)


class RefuseTLSSMTP(LongLineSMTP):
    """Lists STARTTLS but never starts it."""

    @syntax("STARTTLS")
    async def smtp_STARTTLS(self, arg):
        await self.push("454 4.7.0 TLS not available")


def tls_context(name):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    key = "selfsigned.key" if name == "selfsigned" else "server.key"
    ctx.load_cert_chain(os.path.join(TLS_DIR, name + ".pem"), os.path.join(TLS_DIR, key))
    return ctx


def write_atomic(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


async def main():
    loop = asyncio.get_running_loop()
    handler = Handler()

    def factory(cls=LongLineSMTP, **options):
        return lambda: cls(handler, hostname="mail.test", decode_data=False, loop=loop, **options)

    servers = [await loop.create_server(factory(), "127.0.0.1", PORT)]
    if TLS_DIR:
        good = tls_context("good")
        auth = dict(auth_required=True, authenticator=check_password)
        listeners = [
            ("smtp-starttls", factory(AuthSMTP, tls_context=good, **auth), None),
            ("smtps", factory(AuthSMTP, auth_require_tls=False, **auth), good),
            ("smtp-auth-plain", factory(auth_require_tls=False, **auth), None),
            ("smtp-refuse-starttls", factory(RefuseTLSSMTP, tls_context=good), None),
        ] + [("smtp-bad-" + name, factory(), tls_context(name)) for name in ("wronghost", "expired", "selfsigned")]
        ports = {"smtp-notls": PORT}
        for name, make, ctx in listeners:
            server = await loop.create_server(make, "127.0.0.1", 0, ssl=ctx)
            servers.append(server)
            ports[name] = server.sockets[0].getsockname()[1]
        for name, port in ports.items():
            write_atomic(os.path.join(PORT_DIR, name + ".port"), "%d\n" % port)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    write_atomic(PIDFILE, "%d\n" % os.getpid())
    await stop.wait()
    for server in servers:
        server.close()
    os.unlink(PIDFILE)


asyncio.run(main())
