#!/usr/bin/python3
"""The end-to-end benchmark: the real program against a private ERP with N due customers and a local
STARTTLS mail server with authentication, beside a baseline client on the same server.

It runs the program twice, on N/10 and then on N due customers, and then Python's smtplib sending the
same N letters one session each (STARTTLS, AUTH), and prints side by side: the total time and the
letters per second, the median time per letter and per SMTP session (from the server's timestamps),
the time from the program's start to its first SMTP connection and its peak memory, with the targets:
program/baseline total time <= 1.0, memory growth from N/10 to N under 10 MB, first connection within
0.5 s of the start.

Usage: bench/e2e_bench.py [N] [--program PATH] [--timeout SECONDS]     (N defaults to 1000)
"""

import argparse
import json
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

MAX_RATIO = 1.0
MAX_GROWTH_MB = 10.0
MAX_FIRST_CONNECTION_S = 0.5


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
    def __init__(self, name, letters, total_s, records, cpu, started_at=None, max_rss_kb=None):
        self.name = name
        self.letters = letters
        self.total_s = total_s
        # Processor time per letter of the client, the mail server and the database server: the
        # dialogue is strictly question and answer, so a letter's time is mostly their sum.
        self.cpu_ms = {who: seconds * 1000 / letters for who, seconds in cpu.items()}
        received = [envelope["received_at"] for _, envelope, _ in records]
        gaps = [later - earlier for earlier, later in zip(received, received[1:])]
        self.per_letter_s = statistics.median(gaps) if gaps else None
        sessions = [envelope["received_at"] - envelope["connected_at"] for _, envelope, _ in records]
        self.session_s = statistics.median(sessions) if sessions else None
        self.first_connection_s = None
        if started_at is not None and records:
            self.first_connection_s = min(envelope["connected_at"] for _, envelope, _ in records) - started_at
        self.max_rss_mb = max_rss_kb / 1024 if max_rss_kb is not None else None
        resumed = sum(1 for _, envelope, _ in records if envelope.get("tls_resumed"))
        self.resumed_percent = 100 * resumed / len(records) if records else None

    def per_second(self):
        return self.letters / self.total_s if self.total_s else None


class ServerClock:
    """The processor time the two servers use over a stretch of the benchmark."""

    def __init__(self, db, mail):
        self.servers = {"mail server": mail.process, "database": db.process}
        self.start = {who: sandbox.cpu_seconds(p) for who, p in self.servers.items()}

    def used(self):
        return {who: sandbox.cpu_seconds(p) - self.start[who] for who, p in self.servers.items()}


def run_program(program, env, display, timeout, db, mail, expected):
    before = len(mail.records())
    clock = ServerClock(db, mail)
    result = sandbox.run_program(program, env, display, timeout, poll_boxes=2.0)
    result.cpu = dict(clock.used(), client=result.cpu_s)
    records = mail.records()[before:]
    for text in result.boxes:
        sandbox.say("  the program showed a message box: " + text.splitlines()[0])
    if result.stopped_because or result.code != 0 or len(records) != expected:
        raise RuntimeError("the program's run failed (%s; exit code %s; %d of %d letters). Its output:\n%s"
                           % (result.stopped_because or "ended", result.code, len(records), expected,
                              result.output))
    return result, records


def run_baseline(db, mail, letters, sample, timeout):
    # The program's own letter, to the same recipients, trusting the same authorities.
    _, envelope, path = sample
    before = len(mail.records())
    command = ["/usr/bin/python3", BASELINE, "--host", "localhost", "--port", str(mail.port),
               "--user", sandbox.MAIL_USER, "--password", sandbox.MAIL_PASSWORD,
               "--cafile", mail.trust_bundle(), "--message", path, "--sender", envelope["mail_from"],
               "--letters", str(letters)]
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
    # Its processor time includes its start and its warm-up letter: a few hundredths of a millisecond
    # per letter at N=1000.
    cpu = dict(clock.used(), client=usage.ru_utime + usage.ru_stime)
    records = mail.records()[before + 1:]  # the first is the baseline's warm-up
    return json.loads(printed)["seconds"], records, cpu


def wait_with_limit(process, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            process.returncode = os.waitstatus_to_exitcode(status)
            return pid, status, usage
        time.sleep(0.05)
    raise RuntimeError("the baseline client did not end within %d s" % timeout)


def show(columns):
    def cell(value, form):
        return form % value if value is not None else "-"

    rows = [
        ("letters", lambda f: cell(f.letters, "%d")),
        ("total time, s", lambda f: cell(f.total_s, "%.2f")),
        ("letters per second", lambda f: cell(f.per_second(), "%.1f")),
        ("median time per letter, ms", lambda f: cell(f.per_letter_s and f.per_letter_s * 1000, "%.1f")),
        ("median SMTP session, ms", lambda f: cell(f.session_s and f.session_s * 1000, "%.1f")),
        ("TLS sessions resumed, %", lambda f: cell(f.resumed_percent, "%.0f")),
        ("start to first connection, s", lambda f: cell(f.first_connection_s, "%.3f")),
        ("peak memory (max RSS), MB", lambda f: cell(f.max_rss_mb, "%.1f")),
        ("CPU per letter: client, ms", lambda f: cell(f.cpu_ms.get("client"), "%.2f")),
        ("CPU per letter: mail server, ms", lambda f: cell(f.cpu_ms.get("mail server"), "%.2f")),
        ("CPU per letter: database, ms", lambda f: cell(f.cpu_ms.get("database"), "%.2f")),
    ]
    width = max(len(name) for name, _ in rows) + 2
    sandbox.say("".ljust(width) + "".join(f.name.rjust(18) for f in columns))
    for name, value in rows:
        sandbox.say(name.ljust(width) + "".join(value(f).rjust(18) for f in columns))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("customers", nargs="?", type=int, default=1000, help="N, the due customers")
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "release", "src", "app", "remetron"))
    parser.add_argument("--timeout", type=int, default=1800, help="time limit of each run, seconds")
    args = parser.parse_args()
    if args.customers < 20:
        parser.error("N must be at least 20")
    if not os.access(args.program, os.X_OK):
        parser.error("no program at %s: build it (bench/e2e.sh does)" % args.program)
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
        env = sandbox.program_environment(mail.trust_bundle(), display, runtime)
        columns = []
        for due in (small, args.customers):
            db.sql("DELETE FROM agenda; UPDATE ordem_servico SET comunicadorevisao = "
                   "IF(cliente <= %d, 'N', 'S');" % due)
            sandbox.say("Running the program on %d due customers (%s)..." % (due, display.describe()))
            result, records = run_program(program, env, display, args.timeout, db, mail, due)
            columns.append(Figures("program N=%d" % due, due, result.seconds, records, result.cpu,
                                   result.started_at, result.max_rss_kb))
            sample = records[0]
        sandbox.say("Sending the same %d letters with the baseline client (smtplib)..." % args.customers)
        seconds, records, cpu = run_baseline(db, mail, args.customers, sample, args.timeout)
        baseline = Figures("baseline N=%d" % args.customers, args.customers, seconds, records, cpu)
        columns.append(baseline)

        sandbox.say()
        show(columns)
        small_run, large_run = columns[0], columns[1]
        ratio = large_run.total_s / baseline.total_s
        growth = large_run.max_rss_mb - small_run.max_rss_mb
        first = large_run.first_connection_s
        sandbox.say()
        sandbox.say("The program's total time runs from its start to its exit (database work included); the "
                    "baseline's")
        sandbox.say("covers its N sessions only. Times per letter are the gaps between the server's "
                    "receipts.")
        sandbox.say()
        checks = [
            ("total time, program/baseline", "%.2f" % ratio, "<= %.1f" % MAX_RATIO, ratio <= MAX_RATIO),
            ("memory growth from N/10 to N", "%.1f MB" % growth, "< %.0f MB" % MAX_GROWTH_MB,
             growth < MAX_GROWTH_MB),
            ("start to first connection", "%.3f s" % first, "< %.1f s" % MAX_FIRST_CONNECTION_S,
             first < MAX_FIRST_CONNECTION_S),
        ]
        for name, value, target, met in checks:
            sandbox.say("%-30s %10s   target %-9s %s" % (name, value, target, "met" if met else "MISSED"))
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
