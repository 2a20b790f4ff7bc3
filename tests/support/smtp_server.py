#!/usr/bin/python3
"""A private aiosmtpd server for the tests and the benchmark.

Listens on a free port of 127.0.0.1, prints "READY <port>" on stdout once it accepts connections and
saves every message it accepts into --out as <n>.eml (the bytes as received) and <n>.json (the
envelope and how the session was held). It ends on SIGTERM, SIGINT or when its stdin closes, so it
never outlives the process that started it.

Modes:
  starttls  STARTTLS required before anything else; AUTH required and offered over TLS only
  tls       TLS from the first byte; AUTH required
  plain     no TLS; AUTH offered (and required) only with --user

With --oauth-state (the authorization server's state.json) it offers XOAUTH2 and OAUTHBEARER as
--mechanisms lists them, and takes only the current access token of that state for --user; any other
gets the 334 error challenge with a JSON status, and after the client's answer 535.

aiosmtpd answers pipelined commands (RFC 2920) in order but does not list PIPELINING; --pipelining
lists it. Every connection's start and end and every successful AUTH are appended to --out's
events.jsonl, so that sessions, log-ins and connections open at once can be counted.

Sending limits, as a provider enforces them on its own clock: with --minute-limit N, once N messages
were accepted in the last --minute-seconds, the step named by --throttle-at (connect: the greeting,
auth, mail, rcpt, data: the DATA command, dot: the message's final dot) gets --throttle-reply; with
--day-limit N, once N messages were accepted in all, --quota-at (mail or dot) gets --quota-reply. A
421 closes the connection, as real servers do. Each refusal is an event "refused" in events.jsonl.
"""

import argparse
import asyncio
import base64
import json
import logging
import os
import signal
import ssl
import sys
import time
import warnings

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

BUILTIN_MECHANISMS = ("LOGIN", "PLAIN")
OAUTH_MECHANISMS = ("XOAUTH2", "OAUTHBEARER")


class Events:
    """Appends one JSON line per event to events.jsonl in the output folder."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "events.jsonl")

    def note(self, event, **fields):
        fields.update(event=event, at=time.time())
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(fields) + "\n")


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.events = Events(args.out)
        # When each accepted message was accepted, for the limits.
        self.accepted = []

    def refusal(self, server, step):
        """The reply that refuses `step` under the limits, or None."""
        now = time.time()
        reply = None
        if self.args.day_limit and step == self.args.quota_at and len(self.accepted) >= self.args.day_limit:
            reply = self.args.quota_reply
        elif self.args.minute_limit and step == self.args.throttle_at:
            recent = [t for t in self.accepted if t > now - self.args.minute_seconds]
            if len(recent) >= self.args.minute_limit:
                reply = self.args.throttle_reply
        if reply is not None:
            self.events.note("refused", session=id(server), step=step, reply=reply)
            if reply.startswith("421"):
                asyncio.get_event_loop().call_soon(server.transport.close)
        return reply

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        refused = self.refusal(server, "mail")
        if refused:
            return refused
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.args.pipelining:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        refused = self.refusal(server, "rcpt")
        if refused:
            return refused
        if address in self.args.refuse_rcpt:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 Ok"

    async def handle_DATA(self, server, session, envelope):
        if self.args.refuse_data:
            return "554 5.6.0 Message content rejected"
        refused = self.refusal(server, "dot")
        if refused:
            return refused
        self.accepted.append(time.time())
        self.count += 1
        base = os.path.join(self.args.out, "%06d" % self.count)
        ssl_object = server.transport.get_extra_info("ssl_object")
        auth = session.auth_data if session.authenticated else None
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": ssl_object is not None,
            "tls_version": ssl_object.version() if ssl_object is not None else None,
            "tls_resumed": ssl_object.session_reused if ssl_object is not None else False,
            "auth_mechanism": auth[0] if auth else None,
            "auth_login": auth[1] if auth else None,
            "helo": session.host_name,
            # Wall-clock times, for the benchmark: when the session's connection came in and when
            # the message's final dot arrived.
            "connected_at": getattr(server, "connected_at", None),
            "received_at": time.time(),
        }
        # The message first, its envelope last: a reader that sees the .json sees the whole message.
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".eml.tmp", base + ".eml")
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(meta, f)
        os.replace(base + ".json.tmp", base + ".json")
        if self.count == self.args.stall_data_of:
            # The message is kept, but the client never hears so: it dies or gives up first.
            await asyncio.sleep(self.args.stall_seconds)
        if self.count == self.args.stall_quit_of:
            session.stall_quit = True
        return "250 2.0.0 Ok: queued as %06d" % self.count

    def current_access_token(self):
        try:
            with open(self.args.oauth_state, encoding="utf-8") as f:
                return json.load(f).get("access_token")
        except (OSError, ValueError):
            return None

    async def bearer(self, server, mechanism, args, parse):
        if len(args) > 1:
            blob = args[1].encode()
        else:
            blob = await server.challenge_auth(b"")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
            blob = base64.b64encode(blob)
        try:
            user, token = parse(base64.b64decode(blob, validate=True))
        except (ValueError, IndexError):
            return AuthResult(success=False, handled=False, message="501 5.5.2 Cannot decode response")
        current = self.current_access_token()
        if user == self.args.user and current is not None and token == current:
            self.events.note("auth", session=id(server), mechanism=mechanism)
            return AuthResult(success=True, auth_data=(mechanism, user))
        status = {"status": "401", "schemes": "bearer", "scope": "https://mail.test/"}
        await server.challenge_auth(json.dumps(status).encode())
        return AuthResult(success=False, handled=False)

    async def auth_XOAUTH2(self, server, args):
        def parse(raw):
            fields = dict(f.split("=", 1) for f in raw.decode().split("\x01") if f)
            return fields["user"], fields["auth"].split(" ", 1)[1]

        return await self.bearer(server, "XOAUTH2", args, parse)

    async def auth_OAUTHBEARER(self, server, args):
        def parse(raw):
            text = raw.decode()
            gs2, rest = text.split("\x01", 1)
            user = gs2.split(",")[1][2:].replace("=2C", ",").replace("=3D", "=")
            fields = dict(f.split("=", 1) for f in rest.split("\x01") if f)
            return user, fields["auth"].split(" ", 1)[1]

        return await self.bearer(server, "OAUTHBEARER", args, parse)


class TimedSMTP(SMTP):
    """An SMTP session that notes when its connection came in."""

    def connection_made(self, transport):
        # STARTTLS makes the session again over TLS: the first call is the connection's.
        if not hasattr(self, "connected_at"):
            self.connected_at = time.time()
            self.event_handler.events.note("opened", session=id(self))
        super().connection_made(transport)

    def ended(self):
        if not getattr(self, "lost", False):
            self.lost = True
            self.event_handler.events.note("closed", session=id(self))

    def connection_lost(self, error):
        self.ended()
        super().connection_lost(error)

    async def _handle_client(self):
        refused = self.event_handler.refusal(self, "connect")
        if refused:
            await self.push(refused)
            self.transport.close()
            return
        await super()._handle_client()

    async def smtp_AUTH(self, arg):
        refused = self.event_handler.refusal(self, "auth") if self.session.extended_smtp else None
        if refused:
            await self.push(refused)
            return
        await super().smtp_AUTH(arg)

    async def smtp_DATA(self, arg):
        refused = self.event_handler.refusal(self, "data") if self.envelope.rcpt_tos else None
        if refused:
            await self.push(refused)
            return
        await super().smtp_DATA(arg)

    async def smtp_QUIT(self, arg):
        # The message was accepted; the session's end is held up, as a slow server's may be.
        if getattr(self.session, "stall_quit", False):
            await asyncio.sleep(self.event_handler.args.stall_seconds)
        # The session ends with the 221. A client that reads it closes and may connect again at once,
        # and this loop may then take the new connection before it sees the old one's end.
        self.ended()
        await super().smtp_QUIT(arg)


def authenticator(args):
    def check(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        if login == args.user and password == args.password:
            server.event_handler.events.note("auth", session=id(server), mechanism=mechanism)
            return AuthResult(success=True, auth_data=(mechanism, login))
        return AuthResult(success=False, handled=False)

    return check


def tls_context(args):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=("starttls", "tls", "plain"), required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--mechanisms", default=",".join(BUILTIN_MECHANISMS),
                        help="the AUTH mechanisms offered, of " + ", ".join(BUILTIN_MECHANISMS))
    parser.add_argument("--oauth-state", help="the authorization server's state.json")
    parser.add_argument("--pipelining", action="store_true", help="list PIPELINING after EHLO")
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--refuse-data", action="store_true")
    parser.add_argument("--stall-data-of", type=int, default=0,
                        help="keep message N but never answer its final dot")
    parser.add_argument("--stall-quit-of", type=int, default=0,
                        help="accept message N but never answer the QUIT of its session")
    parser.add_argument("--stall-seconds", type=float, default=3600,
                        help="how long a stalled answer is held up")
    steps = ("connect", "auth", "mail", "rcpt", "data", "dot")
    parser.add_argument("--minute-limit", type=int, default=0,
                        help="messages accepted within --minute-seconds before --throttle-at is refused")
    parser.add_argument("--minute-seconds", type=float, default=60)
    parser.add_argument("--throttle-at", choices=steps, default="mail")
    parser.add_argument("--throttle-reply",
                        default="451 4.4.2 Message submission rate for this client has exceeded the "
                                "configured limit")
    parser.add_argument("--day-limit", type=int, default=0,
                        help="messages accepted in all before --quota-at is refused")
    parser.add_argument("--quota-at", choices=("mail", "dot"), default="mail")
    parser.add_argument("--quota-reply", default="550 5.4.5 Daily user sending quota exceeded")
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    # aiosmtpd warns for every connection of a mode without TLS that requires AUTH.
    warnings.simplefilter("ignore")
    offered = {m.strip().upper() for m in args.mechanisms.split(",") if m.strip()}
    excluded = [m for m in BUILTIN_MECHANISMS + OAUTH_MECHANISMS
                if m not in offered or (m in OAUTH_MECHANISMS and not args.oauth_state)]
    handler = Handler(args)

    context = tls_context(args) if args.mode in ("starttls", "tls") else None
    common = dict(
        hostname="smtp.test",  # socket.getfqdn() for every connection would cost a DNS lookup
        authenticator=authenticator(args),
        auth_exclude_mechanism=excluded,
    )
    if args.mode == "starttls":
        def factory():
            return TimedSMTP(handler, tls_context=context, require_starttls=True, auth_required=True,
                             auth_require_tls=True, **common)
        server_ssl = None
    elif args.mode == "tls":
        # Over implicit TLS aiosmtpd does not know the session is encrypted: AUTH is offered only
        # when it does not insist on TLS.
        def factory():
            return TimedSMTP(handler, auth_required=True, auth_require_tls=False, **common)
        server_ssl = context
    else:
        required = args.user is not None

        def factory():
            return TimedSMTP(handler, auth_required=required, auth_require_tls=False, **common)
        server_ssl = None

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(factory, host="127.0.0.1", port=0, ssl=server_ssl))
    port = server.sockets[0].getsockname()[1]

    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, loop.stop)

    def on_stdin():
        if not os.read(sys.stdin.fileno(), 4096):
            loop.stop()

    loop.add_reader(sys.stdin.fileno(), on_stdin)

    print("READY %d" % port, flush=True)
    loop.run_forever()
    server.close()
    os._exit(0)  # connections still open are dropped, not awaited


if __name__ == "__main__":
    main()
