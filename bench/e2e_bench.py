#!/usr/bin/python3
"""The end-to-end benchmark: the real program against a private ERP with N due customers and a local
STARTTLS mail server with authentication, beside two baseline clients on the same server: Python's
smtplib with one SSLContext and TLS session resumption (the strongest simple client) and smtplib with
one SSLContext and full handshakes. Every client sends the same letter bytes, one session per letter.

Rounds are interleaved (program, smtplib with resumption, smtplib, program, ...), at least three, and
every figure is the median of the rounds, with the spread (min-max) beside it. Every side is timed over
the same window, by the mail server's clock: from the accept of its first connection to the receipt of
its last letter. Every ratio is program / baseline, so 1.0 or less means the program is at least as
fast (or as frugal).

Besides the rounds: the program on N/10 customers for its memory (the growth from N/10 to N), and its
time from start to its first SMTP connection and to its first accepted letter, with SSL_CERT_FILE set
(the system's authorities and the sandbox's in one bundle) and with the sandbox's CA found by hashed
lookup in a folder (SSL_CERT_DIR), the way the system's store is searched, and with --system-store
(root) with it put in the system's store itself for those runs.

Round-trip mode (--rtt MS[,MS...]): the mail server as far away as an office's provider is, the
database near. In a private network namespace (root; the script re-runs itself under `unshare`), the
SMTP servers' traffic goes through bench/delayed_link.py, which adds the round trip and counts the
client's round trips per session. Two mail servers, one listing PIPELINING and one not; per round trip
and interleaved rounds: the program against each, and smtplib with TLS resumption. Figures are the
median (min-max) of the rounds; the targets are checked at 30 ms. Needs iptables (not installed by
scripts/install-deps.sh: the benchmark is no test) and the sandbox's packages.

Usage: bench/e2e_bench.py [N] [--rounds R] [--system-store] [--program PATH] [--timeout SECONDS]
       bench/e2e_bench.py [N] --rtt 10,30,80 [--rounds R] [--program PATH]
       (N 1000, or 200 with --rtt; R 3)
"""

import argparse
import contextlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import sandbox  # noqa: E402  (the sandbox's servers, display and program run)

BASELINE = os.path.join(ROOT, "bench", "smtp_baseline.py")
IN_NAMESPACE = "REMETRON_RTT_BENCH_IN_NAMESPACE"
# At 30 ms, against smtplib with TLS resumption: round trips per letter (the time per letter over the
# link's round trip) with and without PIPELINING offered, and the time with it.
RTT_TARGET_DELAY_MS = 30.0
MAX_RTT_PER_LETTER = {"PIPELINING": 5.0, "no PIPELINING": 8.0}
MAX_RTT_TIME_RATIO = 0.4

MAX_RATIO = 1.0
MAX_CPU_RATIO = 1.0
MAX_GROWTH_MB = 10.0
MAX_FIRST_CONNECTION_S = 0.1
FIRST_RUNS = 3
SYSTEM_CA = "/usr/local/share/ca-certificates/remetron-bench-sandbox.crt"


def seed(customers):
    """N active customers, each with one finished order closed 400 days ago: all due."""
    rows = ",\n".join("(%d, 'Oficina Conceição %06d', 'cliente%06d@exemplo.test', 'S', 'CLIENTE', NULL)"
                      % (code, code, code) for code in range(1, customers + 1))
    orders = ",\n".join("(%d, 1, 'F', 'N', CURRENT_DATE - INTERVAL 410 DAY, CURRENT_DATE - INTERVAL 400 DAY)"
                        % code for code in range(1, customers + 1))
    return ("INSERT INTO parametros (razao, fantasia, boleto) VALUES ('TecServ Assistência Técnica Ltda', "
            "'TecServ', 1);\n"
            "INSERT INTO usuario (codigo, login) VALUES (1, 'recepcao');\n"
            "INSERT INTO produto (codigo, nome) VALUES (1, 'Compressor CX-200');\n"
            "INSERT INTO cliente (codigo, razao, email, ativo, opcao, usuario) VALUES\n"
            "(0, 'Recepção TecServ', 'recepcao@tecserv.example', 'S', 'FUNCIONARIO', 1),\n" + rows + ";\n"
            "INSERT INTO ordem_servico (cliente, produto, status, comunicadorevisao, data_abertura, "
            "data_encerrado) VALUES\n" + orders + ";\n")


class Figures:
    """One side's run: its window on the server's clock, its processor time, what the server saw."""

    def __init__(self, letters, records, cpu, started_at=None, max_rss_kb=None):
        self.letters = letters
        connected = [envelope["connected_at"] for _, envelope, _ in records]
        received = [envelope["received_at"] for _, envelope, _ in records]
        self.window_s = max(received) - min(connected)
        self.ms_per_letter = self.window_s * 1000 / letters
        # Processor time per letter of the client (its whole process), the mail server and the database.
        self.cpu_ms = {who: seconds * 1000 / letters for who, seconds in cpu.items()}
        self.session_ms = statistics.median(r - c for c, r in zip(connected, received)) * 1000
        # From a letter's receipt to the next connection: QUIT, and whatever the client does between two.
        self.gap_ms = statistics.median(c - r for r, c in zip(received, connected[1:])) * 1000
        self.resumed_percent = 100 * sum(1 for _, e, _ in records if e.get("tls_resumed")) / len(records)
        self.first_connection_s = min(connected) - started_at if started_at is not None else None
        self.first_letter_s = min(received) - started_at if started_at is not None else None
        self.max_rss_mb = max_rss_kb / 1024 if max_rss_kb is not None else None


class ServerClock:
    """The processor time the two servers use over a stretch of the benchmark."""

    def __init__(self, db, mail):
        self.servers = {"mail server": mail.process, "database": db.process}
        self.start = {who: sandbox.cpu_seconds(p) for who, p in self.servers.items()}

    def used(self):
        return {who: sandbox.cpu_seconds(p) - self.start[who] for who, p in self.servers.items()}


def run_program(program, env, display, timeout, db, mail, due):
    db.sql("DELETE FROM agenda; UPDATE ordem_servico SET comunicadorevisao = IF(cliente <= %d, 'N', 'S');"
           % due)
    before = len(mail.records())
    clock = ServerClock(db, mail)
    result = sandbox.run_program(program, env, display, timeout, poll_boxes=2.0)
    cpu = dict(clock.used(), client=result.cpu_s)
    records = mail.records()[before:]
    for text in result.boxes:
        sandbox.say("  the program showed a message box: " + text.splitlines()[0])
    if result.stopped_because or result.code != 0 or len(records) != due:
        raise RuntimeError("the program's run failed (%s; exit code %s; %d of %d letters). Its output:\n%s"
                           % (result.stopped_because or "ended", result.code, len(records), due,
                              result.output))
    return Figures(due, records, cpu, result.started_at, result.max_rss_kb), records


def run_baseline(db, mail, letters, sample, timeout, resume):
    # The program's own letter, to the same recipients, trusting the same authorities.
    _, envelope, path = sample
    before = len(mail.records())
    # On a Sunday the program runs under faketime; the baselines run under it too, so that both sides
    # pay for the same clock.
    command = sandbox.sunday_shift() + ["/usr/bin/python3", BASELINE, "--host", "localhost", "--port", str(mail.port),
               "--user", sandbox.MAIL_USER, "--password", sandbox.MAIL_PASSWORD,
               "--cafile", mail.trust_bundle(), "--message", path, "--sender", envelope["mail_from"],
               "--letters", str(letters), "--warmup", "0"] + (["--resume"] if resume else [])
    for recipient in envelope["rcpt_tos"]:
        command += ["--recipient", recipient]
    clock = ServerClock(db, mail)
    with tempfile.TemporaryFile() as output:
        client = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT)
        try:
            _, status, usage = wait_with_limit(client, timeout)
        finally:
            if client.returncode is None:
                client.kill()
                client.wait(timeout=10)
        output.seek(0)
        printed = output.read().decode("utf-8", "replace")
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("the baseline client failed:\n" + printed)
    records = mail.records()[before:]
    if len(records) != letters:
        raise RuntimeError("the baseline client sent %d of %d letters" % (len(records), letters))
    # Its processor time includes the interpreter's start: a few hundredths of a millisecond per letter.
    cpu = dict(clock.used(), client=usage.ru_utime + usage.ru_stime)
    return Figures(letters, records, cpu)


def wait_with_limit(process, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            process.returncode = os.waitstatus_to_exitcode(status)
            return pid, status, usage
        time.sleep(0.05)
    raise RuntimeError("the baseline client did not end within %d s" % timeout)


def spread(values, form):
    """The median, and the min-max of the rounds when there is more than one."""
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    text = form % statistics.median(values)
    if len(values) > 1:
        text += (" (" + form + "-" + form + ")") % (min(values), max(values))
    return text


def hashed_ca_folder(mail, folder):
    """A folder holding the sandbox's CA under its subject hash, as update-ca-certificates leaves the
    system's store."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(mail.ca_file(), os.path.join(folder, "sandbox-ca.pem"))
    subprocess.run(["openssl", "rehash", folder], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return folder


class SystemStoreCa:
    """The sandbox's CA in the system's store for a while (update-ca-certificates; root only), taken
    out again whatever happens."""

    def __init__(self, ca_file):
        self.ca_file = ca_file

    def __enter__(self):
        shutil.copy(self.ca_file, SYSTEM_CA)
        subprocess.run(["update-ca-certificates"], check=True, stdout=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        with contextlib.suppress(FileNotFoundError):
            os.remove(SYSTEM_CA)
        subprocess.run(["update-ca-certificates"], check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def probe_round_trip(port, count=10):
    """The median time of an SMTP reply on an open session (NOOP), in ms: the link's round trip as the
    clients meet it."""
    import socket
    times = []
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        f = s.makefile("rb")
        f.readline()
        for _ in range(count):
            started = time.perf_counter()
            s.sendall(b"NOOP\r\n")
            f.readline()
            times.append((time.perf_counter() - started) * 1000)
        s.sendall(b"QUIT\r\n")
        f.readline()
    return statistics.median(times)


def rtt_main(args):
    """The round-trip mode; re-runs itself in a private network and mount namespace."""
    if os.environ.get(IN_NAMESPACE) != "1":
        if os.geteuid() != 0:
            raise SystemExit("--rtt needs root: a private network namespace and iptables in it")
        env = dict(os.environ, **{IN_NAMESPACE: "1"})
        return subprocess.run(["unshare", "-n", "-m", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__), *sys.argv[1:]], env=env).returncode
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from delayed_link import DelayedLink  # noqa: E402

    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # A private folder of X sockets: the machine's other X servers cannot meet the benchmark's.
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"], check=True)
    delays = [float(d) for d in args.rtt.split(",")]
    scratch = tempfile.mkdtemp(prefix="remetron-rtt-bench-")
    db = sandbox.MariaDb(os.path.join(scratch, "mariadb"), seed=seed(args.customers))
    certs = os.path.join(scratch, "certs")
    servers = {"PIPELINING": sandbox.MailCatcher(certs, os.path.join(scratch, "mail-p"), pipelining=True),
               "no PIPELINING": sandbox.MailCatcher(certs, os.path.join(scratch, "mail-n"))}
    display = sandbox.Display(use_user_display=False)
    try:
        db.start()
        for mail in servers.values():
            mail.start()
        display.start()
        programs = {}
        for name, mail in servers.items():
            folder = os.path.join(scratch, "program-" + name.replace(" ", "-"))
            os.mkdir(folder)
            programs[name] = shutil.copy2(args.program, folder)
            sandbox.write_ini(folder, db.port, mail.port)
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        env = sandbox.program_environment(servers["PIPELINING"].trust_bundle(), display, runtime)
        # A first run near: the page cache warm, and the letter the baseline sends.
        _, records = run_program(programs["PIPELINING"], env, display, args.timeout, db, servers["PIPELINING"], 20)
        sample = records[0]
        summaries = {}
        for delay_ms in delays:
            links = [DelayedLink(queue, mail.port, delay_ms, os.path.join(scratch, "link-%d.json" % queue))
                     for queue, mail in enumerate(servers.values())]
            for link in links:
                link.__enter__()
            try:
                summaries[delay_ms] = rtt_rounds(args, delay_ms, links, servers, programs, env, display, db, sample)
            finally:
                for link in links:
                    link.__exit__(None, None, None)
        return rtt_report(args, summaries)
    finally:
        display.stop()
        for mail in servers.values():
            mail.stop()
        db.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def rtt_rounds(args, delay_ms, links, servers, programs, env, display, db, sample):
    link_of = dict(zip(servers, links))
    measured = statistics.median(probe_round_trip(mail.port) for mail in servers.values())
    for link in links:
        link.take()
    sandbox.say("Round trip %g ms to the mail servers (measured %.2f ms), the database near; %d letters per side"
                % (delay_ms, measured, args.customers))
    sides = {"program, PIPELINING": [], "program, no PIPELINING": [], "smtplib, resumption": []}
    for round_number in range(1, args.rounds + 1):
        for side in sides:
            server = "no PIPELINING" if side == "program, no PIPELINING" else "PIPELINING"
            mail = servers[server]
            if side.startswith("program"):
                figures = run_program(programs[server], env, display, args.timeout, db, mail, args.customers)[0]
            else:
                figures = run_baseline(db, mail, args.customers, sample, args.timeout, resume=True)
            counts = link_of[server].take()
            figures.rtt_per_letter = figures.ms_per_letter / measured
            figures.round_trips = statistics.median(counts["round_trips"]) if counts["round_trips"] else None
            figures.sessions = len(counts["round_trips"])
            figures.flights = counts["example"]
            sides[side].append(figures)
            sandbox.say("  round %d %-24s %8.1f ms/letter  %5.2f RTT/letter  %s RT/session (%d sessions)  "
                        "client CPU %.2f ms/letter" % (round_number, side, figures.ms_per_letter,
                                                       figures.rtt_per_letter, figures.round_trips,
                                                       figures.sessions, figures.cpu_ms["client"]))
    return {"measured": measured, "sides": sides}


def rtt_report(args, summaries):
    checks = []
    for delay_ms, summary in summaries.items():
        sides = summary["sides"]
        sandbox.say()
        sandbox.say("Round trip %g ms (measured %.2f ms); median (min-max) of %d interleaved rounds"
                    % (delay_ms, summary["measured"], args.rounds))
        sandbox.say("%-24s %22s %20s %18s %18s" % ("side", "ms per letter", "RTT per letter", "RT per session",
                                                  "client CPU ms"))
        for name, runs in sides.items():
            sandbox.say("%-24s %22s %20s %18s %18s" % (
                name, spread([f.ms_per_letter for f in runs], "%.1f"),
                spread([f.rtt_per_letter for f in runs], "%.2f"),
                spread([f.round_trips for f in runs], "%.0f"),
                spread([f.cpu_ms["client"] for f in runs], "%.2f")))
        baseline = sides["smtplib, resumption"]
        ratios = {}
        for name in ("program, PIPELINING", "program, no PIPELINING"):
            ratios[name] = [p.window_s / b.window_s for p, b in zip(sides[name], baseline)]
            sandbox.say("%s / smtplib with resumption, time: %s" % (name, spread(ratios[name], "%.3f")))
        for name, runs in sides.items():
            sandbox.say("  a session's flights, %s: %s" % (name, runs[0].flights))
        if delay_ms == RTT_TARGET_DELAY_MS:
            for server, limit in MAX_RTT_PER_LETTER.items():
                value = statistics.median(f.rtt_per_letter for f in sides["program, " + server])
                checks.append(("RTT per letter at 30 ms, " + server, "%.2f" % value, "<= %.0f" % limit,
                               value <= limit))
            value = statistics.median(ratios["program, PIPELINING"])
            checks.append(("time / smtplib with resumption at 30 ms, PIPELINING", "%.2f" % value,
                           "<= %.1f" % MAX_RTT_TIME_RATIO, value <= MAX_RTT_TIME_RATIO))
    sandbox.say()
    for name, value, target, met in checks:
        sandbox.say("%-52s %8s   target %-6s %s" % (name, value, target, "met" if met else "MISSED"))
    return 0 if all(met for *_, met in checks) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("customers", nargs="?", type=int, help="N, the due customers")
    parser.add_argument("--rounds", type=int, default=3, help="interleaved rounds, at least 3")
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "release", "src", "app", "remetron"))
    parser.add_argument("--timeout", type=int, default=1800, help="time limit of each run, seconds")
    parser.add_argument("--system-store", action="store_true",
                        help="also time the start with the sandbox's CA put in the system's store for a moment "
                             "(root; runs update-ca-certificates twice)")
    parser.add_argument("--rtt", help="round-trip mode: the mail server's round trips in ms, comma-separated")
    args = parser.parse_args()
    if args.customers is None:
        args.customers = 200 if args.rtt else 1000
    if args.customers < 20:
        parser.error("N must be at least 20")
    if args.rounds < 3:
        parser.error("at least 3 rounds")
    if args.system_store and os.geteuid() != 0:
        parser.error("--system-store needs root")
    if not os.access(args.program, os.X_OK):
        parser.error("no program at %s: build it (bench/e2e.sh does)" % args.program)
    if args.rtt:
        return rtt_main(args)
    small = args.customers // 10

    signal.signal(signal.SIGINT, signal.default_int_handler)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, lambda signum, _: sys.exit(128 + signum))
    scratch = tempfile.mkdtemp(prefix="remetron-e2e-bench-")
    db = sandbox.MariaDb(os.path.join(scratch, "mariadb"), seed=seed(args.customers))
    mail = sandbox.MailCatcher(os.path.join(scratch, "certs"), os.path.join(scratch, "mail"))
    # Always a private X server: the figures must not depend on the user's desktop.
    display = sandbox.Display(use_user_display=False)
    try:
        # A copy of the program in a folder of its own, so that its ERP.INI is the benchmark's.
        folder = os.path.join(scratch, "program")
        os.mkdir(folder)
        program = shutil.copy2(args.program, folder)
        sandbox.say("Seeding %d due customers in a private MariaDB server..." % args.customers)
        db.start()
        mail.start()
        display.start()
        sandbox.write_ini(folder, db.port, mail.port)
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        with_file = sandbox.program_environment(mail.trust_bundle(), display, runtime)
        with_folder = dict(with_file)
        with_folder.pop("SSL_CERT_FILE")
        with_folder["SSL_CERT_DIR"] = hashed_ca_folder(mail, os.path.join(scratch, "cadir"))
        with_system_store = dict(with_folder)
        with_system_store.pop("SSL_CERT_DIR")
        run = lambda due, env: run_program(program, env, display, args.timeout, db, mail, due)  # noqa: E731

        # A first run warms the page cache (libraries, fonts), so that the start-up times compare warm runs.
        sandbox.say("The program on %d due customers: a warm-up run, then %d runs each with SSL_CERT_FILE, with"
                    " a hashed CA folder%s (%s)..." % (small, FIRST_RUNS, " and with the CA in the system's store"
                                                       if args.system_store else "", display.describe()))
        _, records = run(small, with_file)
        sample = records[0]
        starts = {"SSL_CERT_FILE set": [], "CA in a hashed folder": []}
        if args.system_store:
            starts["CA in the system's store"] = []
        for _ in range(FIRST_RUNS):
            starts["SSL_CERT_FILE set"].append(run(small, with_file)[0])
            starts["CA in a hashed folder"].append(run(small, with_folder)[0])
        if args.system_store:
            with SystemStoreCa(mail.ca_file()):
                for _ in range(FIRST_RUNS):
                    starts["CA in the system's store"].append(run(small, with_system_store)[0])

        sides = {"program": [], "smtplib, resumption": [], "smtplib": []}
        for round_number in range(1, args.rounds + 1):
            sandbox.say("Round %d of %d: the program, smtplib with resumption, smtplib, %d letters each..."
                        % (round_number, args.rounds, args.customers))
            sides["program"].append(run(args.customers, with_file)[0])
            sides["smtplib, resumption"].append(
                run_baseline(db, mail, args.customers, sample, args.timeout, resume=True))
            sides["smtplib"].append(run_baseline(db, mail, args.customers, sample, args.timeout, resume=False))

        sandbox.say()
        sandbox.say("N = %d letters per side and round, %d interleaved rounds; median (min-max) of the rounds."
                    % (args.customers, args.rounds))
        sandbox.say("Every side is timed by the mail server's clock, from the accept of its first connection")
        sandbox.say("to the receipt of its last letter. Client CPU is the whole process's, divided by N.")
        if sandbox.sunday_shift():
            sandbox.say("Today is a Sunday: every side runs under faketime (a day ahead), as the program must.")
        sandbox.say()
        rows = [
            ("ms per letter (window / N)", lambda f: f.ms_per_letter, "%.2f"),
            ("window, s", lambda f: f.window_s, "%.2f"),
            ("client CPU per letter, ms", lambda f: f.cpu_ms["client"], "%.2f"),
            ("mail server CPU per letter, ms", lambda f: f.cpu_ms["mail server"], "%.2f"),
            ("database CPU per letter, ms", lambda f: f.cpu_ms["database"], "%.2f"),
            ("median SMTP session, ms", lambda f: f.session_ms, "%.2f"),
            ("median gap to the next session, ms", lambda f: f.gap_ms, "%.2f"),
            ("TLS sessions resumed, %", lambda f: f.resumed_percent, "%.0f"),
        ]
        width = max(len(name) for name, _, _ in rows) + 2
        sandbox.say("".ljust(width) + "".join(name.rjust(26) for name in sides))
        for name, value, form in rows:
            sandbox.say(name.ljust(width)
                        + "".join(spread([value(f) for f in runs], form).rjust(26) for runs in sides.values()))

        programs = sides["program"]
        ratios = {}
        sandbox.say()
        for name in ("smtplib, resumption", "smtplib"):
            times = [p.window_s / b.window_s for p, b in zip(programs, sides[name])]
            cpus = [p.cpu_ms["client"] / b.cpu_ms["client"] for p, b in zip(programs, sides[name])]
            ratios[name] = (statistics.median(times), statistics.median(cpus))
            sandbox.say("program / %-20s time %s   client CPU %s"
                        % (name + ":", spread(times, "%.2f"), spread(cpus, "%.2f")))

        sandbox.say()
        large_rss = statistics.median(p.max_rss_mb for p in programs)
        small_rss = statistics.median(f.max_rss_mb for f in starts["SSL_CERT_FILE set"])
        growth = large_rss - small_rss
        sandbox.say("peak memory (max RSS): %s MB at N/10 = %d, %s MB at N = %d"
                    % (spread([f.max_rss_mb for f in starts["SSL_CERT_FILE set"]], "%.1f"), small,
                       spread([p.max_rss_mb for p in programs], "%.1f"), args.customers))
        sandbox.say("From the program's start (N/10 = %d, %d runs each, after a warm-up run):" % (small, FIRST_RUNS))
        for label, runs in starts.items():
            sandbox.say("  %-26s first SMTP connection %s s; first letter accepted %s s"
                        % (label + ":", spread([f.first_connection_s for f in runs], "%.3f"),
                           spread([f.first_letter_s for f in runs], "%.3f")))
        first = statistics.median(f.first_connection_s for f in starts["SSL_CERT_FILE set"])

        sandbox.say()
        time_ratio, cpu_ratio = ratios["smtplib, resumption"]
        checks = [
            ("time, program / smtplib with resumption", "%.2f" % time_ratio, "<= %.1f" % MAX_RATIO,
             time_ratio <= MAX_RATIO),
            ("client CPU, program / smtplib with resumption", "%.2f" % cpu_ratio, "<= %.1f" % MAX_CPU_RATIO,
             cpu_ratio <= MAX_CPU_RATIO),
            ("memory growth from N/10 to N", "%.1f MB" % growth, "< %.0f MB" % MAX_GROWTH_MB,
             growth < MAX_GROWTH_MB),
            ("start to first connection, SSL_CERT_FILE", "%.3f s" % first, "<= %.1f s" % MAX_FIRST_CONNECTION_S,
             first <= MAX_FIRST_CONNECTION_S),
        ]
        for name, value, target, met in checks:
            sandbox.say("%-46s %9s   target %-8s %s" % (name, value, target, "met" if met else "MISSED"))
        return 0 if all(met for *_, met in checks) else 1
    finally:
        display.stop()
        mail.stop()
        db.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sandbox.say("\nInterrupted; every server the benchmark started has been stopped.")
        sys.exit(130)
