#!/usr/bin/python3
"""A link with a round trip of its own for one TCP port of the loopback, for the round-trip benchmark.

The kernels this runs on have no netem qdisc, so the delay is made in user space: iptables hands every
packet to or from the port (mangle PREROUTING on lo, so the delay is on the receiving side and the
sender's socket is not held back by it) to a netfilter queue, and this script, reading the queue over
raw netlink, accepts each packet half the round trip after it came, in order. SYNs and ACKs are delayed
as much as data, so connecting costs its round trip as over a real link.

It also counts, per connection, the round trips the client waited for: from the queued packets'
headers, the flights of each side (what one side sent before it heard the other), where the client's
SYN, the ACK that ends its handshake (the server greets on it) and every segment with data begin a
client flight. On SIGUSR1 it writes what it counted since the last time to its --stats file, as JSON.

Run inside a private network namespace, as root (bench/e2e_bench.py --rtt does both):
  delayed_link.py [--queue N] --port PORT --delay-ms RTT --stats FILE
It prints "LINK READY" once the queue is bound and removes its iptables rules when it ends.
"""

import argparse
import json
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import time

NETLINK_NETFILTER = 12
SUBSYS_QUEUE = 3
MSG_PACKET, MSG_CONFIG, MSG_VERDICT_BATCH = 0, 2, 3
CFG_CMD, CFG_PARAMS, CFG_QUEUE_MAXLEN = 1, 2, 3
ATTR_PACKET_HDR, ATTR_VERDICT_HDR, ATTR_PAYLOAD = 1, 2, 10
CMD_BIND, COPY_PACKET = 1, 2
ACCEPT = 1
F_REQUEST, F_ACK = 1, 4
NLMSG_ERROR = 2
SYN, ACK = 0x02, 0x10
# Enough of each packet for its IPv4 and TCP headers.
COPY_RANGE = 128


def attribute(kind, payload):
    size = 4 + len(payload)
    return struct.pack("=HH", size, kind) + payload + b"\0" * (-size % 4)


def message(queue, kind, attributes, flags=F_REQUEST, sequence=0):
    body = struct.pack("=BBH", socket.AF_UNSPEC, 0, socket.htons(queue)) + b"".join(attributes)
    return struct.pack("=IHHII", 16 + len(body), (SUBSYS_QUEUE << 8) | kind, flags, sequence, 0) + body


def bind_queue(queue):
    sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_NETFILTER)
    sock.setsockopt(socket.SOL_SOCKET, 33, 16 << 20)  # SO_RCVBUFFORCE: bursts of a whole flight
    sock.bind((0, 0))
    sock.send(message(queue, MSG_CONFIG, [attribute(CFG_CMD, struct.pack("!BBH", CMD_BIND, 0, 0))], F_REQUEST | F_ACK, 1))
    sock.send(message(queue, MSG_CONFIG, [attribute(CFG_PARAMS, struct.pack("!IB", COPY_RANGE, COPY_PACKET)),
                                   attribute(CFG_QUEUE_MAXLEN, struct.pack("!I", 65536))], F_REQUEST | F_ACK, 2))
    return sock


class Flights:
    """Per connection (by the client's port), the sides' flights in order, as a string of C and S."""

    def __init__(self, port):
        self.port = port
        self.connections = {}
        self.order = []

    def note(self, header):
        if len(header) < 20 or header[0] >> 4 != 4 or header[9] != socket.IPPROTO_TCP:
            return
        ihl = (header[0] & 15) * 4
        total = struct.unpack_from("!H", header, 2)[0]
        tcp = header[ihl:]
        if len(tcp) < 14:
            return
        source, destination = struct.unpack_from("!HH", tcp)
        flags = tcp[13]
        data = total - ihl - (tcp[12] >> 4) * 4
        from_client = destination == self.port
        client = source if from_client else destination
        if from_client and flags & SYN:
            self.connections[client] = {"flights": "", "acked": False}
            self.order.append(client)
        connection = self.connections.get(client)
        if connection is None:
            return
        starts = bool(flags & SYN) or data > 0
        if from_client and not flags & SYN and not connection["acked"]:
            connection["acked"] = True
            starts = starts or bool(flags & ACK)
        side = "C" if from_client else "S"
        if starts and not connection["flights"].endswith(side):
            connection["flights"] += side

    def take(self):
        """The round trips of each connection since the last take, in order of their SYNs."""
        result = [self.connections[c]["flights"].count("CS") for c in self.order]
        example = self.connections[self.order[len(self.order) // 2]]["flights"] if self.order else ""
        self.connections = {}
        self.order = []
        return {"round_trips": result, "example": example}


def serve(queue, port, delay_s, stats_path):
    sock = bind_queue(queue)
    flights = Flights(port)
    wanted = []
    serial = 0

    def dump(*_):
        wanted.append(True)

    signal.signal(signal.SIGUSR1, dump)
    pending = []  # (due, packet id), in the order of arrival and so of due time
    head = 0
    print("LINK READY", flush=True)
    while True:
        if wanted:
            wanted.clear()
            serial += 1
            with open(stats_path + ".tmp", "w") as f:
                json.dump(dict(flights.take(), serial=serial), f)
            os.replace(stats_path + ".tmp", stats_path)
        now = time.monotonic()
        last = None
        while head < len(pending) and pending[head][0] <= now:
            last = pending[head][1]
            head += 1
        if last is not None:
            # Accepts every queued packet up to this one.
            sock.send(message(queue, MSG_VERDICT_BATCH, [attribute(ATTR_VERDICT_HDR, struct.pack("!II", ACCEPT, last))]))
        if head > 4096:
            del pending[:head]
            head = 0
        timeout = max(0.0, pending[head][0] - time.monotonic()) if head < len(pending) else 0.2
        try:
            ready, _, _ = select.select([sock], [], [], timeout)
        except InterruptedError:
            continue
        if not ready:
            continue
        data = sock.recv(1 << 20)
        arrived = time.monotonic()
        offset = 0
        while offset + 16 <= len(data):
            length, kind = struct.unpack_from("=IH", data, offset)
            if length < 16:
                break
            if kind == NLMSG_ERROR:
                error = struct.unpack_from("=i", data, offset + 16)[0]
                if error != 0:
                    raise SystemExit("the netfilter queue refused its configuration: errno %d" % -error)
            elif kind == (SUBSYS_QUEUE << 8) | MSG_PACKET:
                at, end = offset + 20, offset + length
                packet_id = None
                while at + 4 <= end:
                    size, kind_of = struct.unpack_from("=HH", data, at)
                    if size < 4:
                        break
                    if kind_of & 0x7FFF == ATTR_PACKET_HDR:
                        packet_id = struct.unpack_from("!I", data, at + 4)[0]
                    elif kind_of & 0x7FFF == ATTR_PAYLOAD:
                        flights.note(data[at + 4:at + size])
                    at += (size + 3) & ~3
                if packet_id is not None:
                    pending.append((arrived + delay_s, packet_id))
            offset += (length + 3) & ~3


def rules(action, queue, port):
    for match in ("--dport", "--sport"):
        subprocess.run(["iptables-legacy", "-w", "-t", "mangle", action, "PREROUTING", "-i", "lo", "-p", "tcp",
                        match, str(port), "-j", "NFQUEUE", "--queue-num", str(queue)], check=True)


class DelayedLink:
    """The link as a context manager, for the benchmark: starts this script for `port` with a round trip
    of `rtt_ms`, and stops it. take() gives the round trips counted since the last take()."""

    def __init__(self, queue, port, rtt_ms, stats_path):
        self.queue = queue
        self.port = port
        self.rtt_ms = rtt_ms
        self.stats_path = stats_path
        self.process = None
        self.taken = 0

    def __enter__(self):
        # Above the clients and servers: a late verdict is a longer round trip.
        self.process = subprocess.Popen(["nice", "-n", "-10", sys.executable, os.path.abspath(__file__), "--queue",
                                         str(self.queue), "--port", str(self.port), "--delay-ms", str(self.rtt_ms), "--stats", self.stats_path],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "LINK READY":
            raise RuntimeError("the delayed link did not start")
        return self

    def take(self):
        self.taken += 1
        self.process.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(self.stats_path):
                with open(self.stats_path) as f:
                    counts = json.load(f)
                if counts["serial"] == self.taken:
                    return counts
            time.sleep(0.02)
        raise RuntimeError("the delayed link gave no counts")

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--queue", type=int, default=0, help="the netfilter queue, one per link")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--delay-ms", type=float, required=True, help="the round trip added")
    parser.add_argument("--stats", required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    rules("-A", args.queue, args.port)
    try:
        serve(args.queue, args.port, args.delay_ms / 2000, args.stats)
    finally:
        rules("-D", args.queue, args.port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
