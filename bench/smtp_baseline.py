#!/usr/bin/python3
"""The benchmarks' baseline client: Python's smtplib sending the same message N times, one session per
letter (connect, EHLO, STARTTLS, EHLO, AUTH, MAIL, RCPT for each recipient, DATA, QUIT), verifying the
server's certificate against --cafile, with one SSLContext for the whole run, as a script that sends many
letters would keep it. With --resume each session offers the TLS session of the one before (the
strongest simple client). Prints, as JSON, the seconds the counted sessions took and how many of them
resumed their TLS session."""

import argparse
import json
import smtplib
import ssl
import time


class ResumingContext:
    """An SSLContext that offers every new connection the session of the last one: smtplib's starttls()
    takes no session, so the context it is given supplies it."""

    def __init__(self, context):
        self.context = context
        self.session = None

    def wrap_socket(self, sock, server_hostname=None, **kwargs):
        return self.context.wrap_socket(sock, server_hostname=server_hostname, session=self.session,
                                        **kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cafile", default="", help="the CA bundle to trust; empty: the system's store")
    parser.add_argument("--message", required=True)
    parser.add_argument("--sender", required=True)
    parser.add_argument("--recipient", action="append", required=True)
    parser.add_argument("--letters", type=int, default=200)
    parser.add_argument("--warmup", type=int, default=1, help="letters sent first and not counted")
    parser.add_argument("--resume", action="store_true", help="resume the TLS session of the last letter")
    args = parser.parse_args()

    with open(args.message, "rb") as f:
        message = f.read()
    context = ssl.create_default_context(cafile=args.cafile or None)
    resuming = ResumingContext(context) if args.resume else None

    def send_one():
        with smtplib.SMTP(args.host, args.port, timeout=60) as smtp:
            smtp.starttls(context=resuming or context)
            smtp.login(args.user, args.password)
            refused = smtp.sendmail(args.sender, args.recipient, message)
            if refused:
                raise SystemExit("refused: %r" % refused)
            resumed = smtp.sock.session_reused
            if resuming:
                # After the first replies over TLS: a TLS 1.3 server's tickets have arrived by now.
                resuming.session = smtp.sock.session
        return resumed

    for _ in range(args.warmup):
        send_one()
    start = time.perf_counter()
    resumed = sum(1 for _ in range(args.letters) if send_one())
    print(json.dumps({"seconds": time.perf_counter() - start, "resumed": resumed}))


if __name__ == "__main__":
    main()
