#!/usr/bin/python3
"""A TCP proxy of the tests' own, for a fault that neither end sees: a connection that a NAT or a
firewall drops while both ends still think it stands.

It forwards each connection accepted on 127.0.0.1 to --target-host:--target-port. A line on stdin is a
command, answered by one line on stdout:
  blackhole   every connection open now stops forwarding, both ways, without closing either end:
              what either end sends from then on goes nowhere. Connections made later forward as
              usual. Answers "BLACKHOLED <n>", n the connections it took.
  count       answers "OPEN <n>", the connections open now and still forwarding.
Prints "READY <port>" once it listens; ends on SIGTERM or when stdin closes.
"""

import argparse
import os
import signal
import socket
import sys
import threading


class Link:
    """One accepted connection and its connection to the target."""

    def __init__(self, client, target):
        self.client = client
        self.target = target
        self.holed = threading.Event()
        self.closed = threading.Event()

    def pump(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if self.holed.is_set():
                    # Swallowed, and never a close: the other end must not learn anything.
                    threading.Event().wait()
                sink.sendall(data)
        except OSError:
            pass
        if self.holed.is_set():
            threading.Event().wait()
        self.closed.set()
        for s in (self.client, self.target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Proxy:
    def __init__(self, host, port):
        self.host = host
        self.port = port
        self.lock = threading.Lock()
        self.links = []

    def serve(self, listener):
        while True:
            client, _ = listener.accept()
            try:
                target = socket.create_connection((self.host, self.port), timeout=10)
                target.settimeout(None)
            except OSError:
                client.close()
                continue
            link = Link(client, target)
            with self.lock:
                self.links.append(link)
            threading.Thread(target=link.pump, args=(client, target), daemon=True).start()
            threading.Thread(target=link.pump, args=(target, client), daemon=True).start()

    def command(self, line):
        with self.lock:
            live = [l for l in self.links if not l.closed.is_set() and not l.holed.is_set()]
            if line == "blackhole":
                for link in live:
                    link.holed.set()
                return "BLACKHOLED %d" % len(live)
            if line == "count":
                return "OPEN %d" % len(live)
        return "UNKNOWN"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target-host", required=True)
    parser.add_argument("--target-port", type=int, required=True)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    proxy = Proxy(args.target_host, args.target_port)
    threading.Thread(target=proxy.serve, args=(listener,), daemon=True).start()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("READY %d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        print(proxy.command(line.strip()), flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
