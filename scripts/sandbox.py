#!/usr/bin/python3
"""A sandbox ERP and mail catcher for trying the program, and the run of the program against them.

The sandbox keeps its state (the database files, the certificates) in a folder of its own, so that a
second run works on the same ERP and shows that nothing is sent twice. Every server it starts is stopped
before it returns, whatever happens; should this script itself be killed, they stop with it.

Usage: sandbox.py --program PATH [--state DIR] [--reset] [--timeout SECONDS]

The benchmark (bench/e2e_bench.py) imports the pieces of this file.
"""

import argparse
import contextlib
import ctypes
import datetime
import email
import email.policy
import glob
import json
import os
import re
import secrets
import select
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(ROOT, "tests", "support", "sql", "erp_schema.sql")
MAIL_CATCHER = os.path.join(ROOT, "tests", "support", "smtp_server.py")
AUTHORIZATION_SERVER = os.path.join(ROOT, "tests", "support", "oauth_server.py")
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

# The database user and password built into the program's main window; ERP.INI does not hold them.
DB_USER = "joao"
DB_PASSWORD = "739214"
DB_NAME = "erp"

MAIL_USER = "lembretes@tecserv.example"
MAIL_PASSWORD = "sandbox-mail-password"

# The program's windows as the X server names them: the message box takes the application's title.
MESSAGE_BOX_NAME = "^Remetron$"
MAIN_WINDOW_NAME = "^Remetron para revis"

SEED = """
INSERT INTO parametros (razao, fantasia, boleto) VALUES ('TecServ Assistência Técnica Ltda', 'TecServ', 1);
INSERT INTO usuario (codigo, login) VALUES (1, 'recepcao');
INSERT INTO produto (codigo, nome) VALUES
  (1, 'Compressor CX-200'), (2, 'Bomba d''água BX-10'), (3, 'Motor elétrico M-3'), (4, 'Gerador G-5');
INSERT INTO cliente (codigo, razao, email, ativo, opcao, usuario) VALUES
  (1, 'Recepção TecServ', 'recepcao@tecserv.example', 'S', 'FUNCIONARIO', 1),
  (10, 'Refrigeração Açaí Ltda', 'compras@acai.example', 'S', 'CLIENTE', NULL),
  (11, 'Oficina São João', 'oficina@saojoao.example; gerencia@saojoao.example', 'S', 'CLIENTE', NULL),
  (12, 'Padaria Pão Quente', 'padaria@paoquente.example', 'S', 'CLIENTE', NULL),
  (13, 'Mercado Central', 'mercado@central.example', 'N', 'CLIENTE', NULL),
  (14, 'Clínica Bem Estar', '', 'S', 'CLIENTE', NULL),
  (15, 'Hotel Atlântico', 'hotel@atlantico.example', 'S', 'CLIENTE', NULL),
  (16, 'Escola Nova', 'secretaria@escolanova.example', 'S', 'CLIENTE', NULL);
INSERT INTO ordem_servico (cliente, produto, status, comunicadorevisao, data_abertura, data_encerrado) VALUES
  -- due: last finished order closed 400 days ago
  (10, 1, 'F', 'N', CURRENT_DATE - INTERVAL 410 DAY, CURRENT_DATE - INTERVAL 400 DAY),
  -- due, with two products: two letters, two addresses each
  (11, 2, 'F', 'N', CURRENT_DATE - INTERVAL 520 DAY, CURRENT_DATE - INTERVAL 500 DAY),
  (11, 3, 'F', 'N', CURRENT_DATE - INTERVAL 380 DAY, CURRENT_DATE - INTERVAL 365 DAY),
  -- not due: closed 100 days ago
  (12, 4, 'F', 'N', CURRENT_DATE - INTERVAL 110 DAY, CURRENT_DATE - INTERVAL 100 DAY),
  -- inactive customer
  (13, 1, 'F', 'N', CURRENT_DATE - INTERVAL 700 DAY, CURRENT_DATE - INTERVAL 690 DAY),
  -- no e-mail address
  (14, 1, 'F', 'N', CURRENT_DATE - INTERVAL 700 DAY, CURRENT_DATE - INTERVAL 690 DAY),
  -- reminded already
  (15, 2, 'F', 'S', CURRENT_DATE - INTERVAL 700 DAY, CURRENT_DATE - INTERVAL 690 DAY),
  -- order still open
  (16, 3, 'A', 'N', CURRENT_DATE - INTERVAL 700 DAY, NULL);
"""

INI_TEMPLATE = """[REMETRONCOBRANCA]\r
EMPRESA=1\r
USUARIO=1\r
HOST=127.0.0.1\r
BANCO={db_name}\r
PORTA={db_port}\r
HOSTEMAIL=localhost\r
PORTAEMAIL={smtp_port}\r
USUARIOEMAIL={mail_user}\r
SENHAEMAIL={mail_password}\r
SSL=0\r
TLS=1\r
[REMETRONREVISAO]\r
ASSUNTO=Revisão periódica do seu equipamento\r
TITULO=TecServ Assistência Técnica\r
RODAPE=Responda a este e-mail ou ligue para (11) 5555-0100 para agendar a sua revisão.\r
"""


def say(text=""):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(command, **kwargs):
    kwargs.setdefault("check", True)
    kwargs.setdefault("timeout", 120)
    return subprocess.run(command, **kwargs)


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child before exec: a server must not outlive this script, even when the script is
    # killed outright and its own clean-up never runs.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def start_server(command, **kwargs):
    """Starts a long-lived child in a session of its own (a Ctrl+C on the terminal reaches this script,
    which stops the children in order) that ends when this script ends."""
    return subprocess.Popen(command, start_new_session=True, preexec_fn=_die_with_parent, **kwargs)


def stop_process(process, timeout=10):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=timeout)


class MariaDb:
    """A private MariaDB server whose data folder is kept in `folder`; a new one gets the ERP's tables
    and the rows of `seed`."""

    def __init__(self, folder, seed=SEED):
        self.folder = folder
        self.datadir = os.path.join(folder, "data")
        self.seed = seed
        # A socket path must stay short; the state folder may be deep.
        self.runtime = tempfile.mkdtemp(prefix="remetron-sandbox-db-")
        self.socket = os.path.join(self.runtime, "sock")
        # A server that starts removes every #sql file in its temporary folder. In the shared /tmp those
        # may be the temporary tables of the office's own ERP server, in the middle of its queries.
        self.tmpdir = os.path.join(self.runtime, "tmp")
        os.mkdir(self.tmpdir, 0o700)
        self.port = free_port()
        self.process = None

    def exists(self):
        return os.path.isdir(os.path.join(self.datadir, "mysql"))

    def _options(self):
        return ["--tmpdir=" + self.tmpdir, "--innodb-buffer-pool-size=32M", "--innodb-log-file-size=8M",
                "--innodb-flush-log-at-trx-commit=2", "--skip-log-bin", "--skip-name-resolve"]

    def start(self):
        user = ["--user=root"] if os.geteuid() == 0 else []
        created = not self.exists()
        if created:
            shutil.rmtree(self.folder, ignore_errors=True)
            os.makedirs(self.folder)
            init = os.path.join(self.folder, "init.sql")
            with open(init, "w") as f:
                f.write("FLUSH PRIVILEGES;\n"
                        "CREATE DATABASE {db} CHARACTER SET latin1;\n"
                        "CREATE USER '{u}'@'127.0.0.1' IDENTIFIED BY '{p}';\n"
                        "CREATE USER '{u}'@'localhost' IDENTIFIED BY '{p}';\n"
                        "GRANT ALL PRIVILEGES ON {db}.* TO '{u}'@'127.0.0.1';\n"
                        "GRANT ALL PRIVILEGES ON {db}.* TO '{u}'@'localhost';\n"
                        .format(db=DB_NAME, u=DB_USER, p=DB_PASSWORD))
            run(["mariadb-install-db", "--no-defaults", "--datadir=" + self.datadir, *user,
                 "--auth-root-authentication-method=socket", "--skip-test-db", "--extra-file=" + init,
                 *self._options()], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        error_log = os.path.join(self.folder, "error.log")
        # The server keeps the real clock, even on a Sunday when the program's is moved to Monday: a
        # server that makes its own TLS certificate at start-up (MariaDB 11.8) would date it a day ahead,
        # not yet valid for every client on the real clock. The day between the two clocks moves no
        # customer of the seed across the 330 days.
        self.process = start_server(
            ["/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + self.datadir, *user,
             "--socket=" + self.socket, "--port=%d" % self.port, "--bind-address=127.0.0.1",
             "--pid-file=" + os.path.join(self.runtime, "pid"), "--log-error=" + error_log,
             *self._options()],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("the database server stopped at start; see " + error_log)
            probe = subprocess.run(["mariadb", "--no-defaults", "--protocol=tcp", "-h127.0.0.1",
                                    "-P%d" % self.port, "-u" + DB_USER, "-p" + DB_PASSWORD, "-e",
                                    "SELECT 1", DB_NAME], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=10)
            if probe.returncode == 0:
                break
            if time.monotonic() > deadline:
                raise RuntimeError("the database server did not answer within 60 s; see " + error_log)
            time.sleep(0.05)
        if created:
            with open(SCHEMA) as f:
                self.sql(f.read())
            self.sql(self.seed)

    def sql(self, text):
        """Runs SQL as the database's owner; returns the rows as lists of texts."""
        result = run(["mariadb", "--no-defaults", "--protocol=socket", "--socket=" + self.socket,
                      "-uroot", "--batch", "--skip-column-names", "--default-character-set=utf8mb4",
                      DB_NAME], input=text.encode("utf-8"), capture_output=True, check=False)
        if result.returncode != 0:
            raise RuntimeError("SQL failed: " + result.stderr.decode("utf-8", "replace").strip())
        return [line.split("\t") for line in result.stdout.decode("utf-8").splitlines()]

    def stop(self):
        stop_process(self.process, timeout=30)
        shutil.rmtree(self.runtime, ignore_errors=True)


class MailCatcher:
    """A local SMTP server with STARTTLS and authentication that keeps what it receives in `out`, with a
    certificate of a private authority kept in `certs`."""

    def __init__(self, certs, out, oauth_state=None, pipelining=False):
        self.certs = certs
        self.out = out
        self.oauth_state = oauth_state
        # Lists PIPELINING after EHLO, as the big providers do (aiosmtpd answers pipelined commands
        # either way).
        self.pipelining = pipelining
        self.process = None
        self.port = None

    def _path(self, name):
        return os.path.join(self.certs, name)

    def ca_file(self):
        return self._path("ca.pem")

    def trust_bundle(self):
        """The system's authorities and the sandbox's, for SSL_CERT_FILE: like OpenSSL, a program may
        take the file instead of the system's store, so it must hold both."""
        return self._path("trusted.pem")

    def _make_certificates(self):
        server = self._path("server.pem")
        if os.path.exists(server) and os.path.exists(self.trust_bundle()):
            # Still valid in a week: a program run with a shifted clock must accept it too.
            left = run(["openssl", "x509", "-checkend", str(7 * 86400), "-noout", "-in", server],
                       check=False, stdout=subprocess.DEVNULL)
            if left.returncode == 0:
                return
        shutil.rmtree(self.certs, ignore_errors=True)
        os.makedirs(self.certs)
        c = self._path
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365",
             "-subj", "/CN=Remetron sandbox CA", "-keyout", c("ca.key"), "-out", c("ca.pem"),
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"],
            **quiet)
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
             "-keyout", c("server.key"), "-out", c("server.csr")], **quiet)
        with open(c("server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        run(["openssl", "x509", "-req", "-in", c("server.csr"), "-CA", c("ca.pem"), "-CAkey", c("ca.key"),
             "-CAcreateserial", "-days", "365", "-out", c("server.pem"), "-extfile", c("server.ext")],
            **quiet)
        with open(self.trust_bundle(), "wb") as bundle:
            with contextlib.suppress(OSError), open(SYSTEM_CA_BUNDLE, "rb") as system:
                bundle.write(system.read().rstrip(b"\n") + b"\n")
            with open(c("ca.pem"), "rb") as sandbox:
                bundle.write(sandbox.read())

    def start(self):
        self._make_certificates()
        os.makedirs(self.out, exist_ok=True)
        self.process = start_server(
            ["/usr/bin/python3", MAIL_CATCHER, "--mode", "starttls", "--out", self.out,
             "--cert", self._path("server.pem"), "--key", self._path("server.key"),
             "--user", MAIL_USER, "--password", MAIL_PASSWORD] +
            (["--mechanisms", "XOAUTH2,OAUTHBEARER", "--oauth-state", self.oauth_state] if self.oauth_state else []) +
            (["--pipelining"] if self.pipelining else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = wait_for_line(self.process, 30)
        if not line.startswith("READY"):
            raise RuntimeError("the mail catcher did not start")
        self.port = int(line.split()[1])

    def stop(self):
        if self.process is not None and self.process.stdin:
            with contextlib.suppress(OSError):
                self.process.stdin.close()
        stop_process(self.process)

    def records(self):
        """What the catcher received, in order: (number, envelope as a dict, path of the message)."""
        found = []
        for name in sorted(os.listdir(self.out)):
            if name.endswith(".json"):
                with open(os.path.join(self.out, name)) as f:
                    envelope = json.load(f)
                found.append((int(name[:-5]), envelope, os.path.join(self.out, name[:-5] + ".eml")))
        return found

    def letters(self):
        """The letters received, as (envelope, parsed message)."""
        result = []
        for _, envelope, path in self.records():
            with open(path, "rb") as f:
                result.append((envelope, email.message_from_bytes(f.read(), policy=email.policy.default)))
        return result


def wait_for_line(process, seconds):
    """The next line of a child's stdout, or "" when it ends or stays silent beyond the limit."""
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        if not selector.select(timeout=seconds):
            return ""
    return process.stdout.readline().strip()


class Display:
    """Where the program shows its windows: the user's display when DISPLAY names one that answers,
    otherwise a private Xvfb server (with a cookie of its own) that this object starts and stops. On the
    private one, `private` is true: nobody can see or click there, so message boxes are answered for the
    user."""

    def __init__(self, use_user_display=True):
        self.use_user_display = use_user_display
        self.process = None
        self.folder = None
        self.private = False
        self.env = {}

    def start(self):
        user_display = os.environ.get("DISPLAY")
        if self.use_user_display and user_display and self._answers(dict(os.environ)):
            self.env = {"DISPLAY": user_display}
            if os.environ.get("XAUTHORITY"):
                self.env["XAUTHORITY"] = os.environ["XAUTHORITY"]
            return
        self.private = True
        self.folder = tempfile.mkdtemp(prefix="remetron-sandbox-x-")
        cookie = os.path.join(self.folder, "Xauthority")
        self._write_cookie(cookie)
        read_end, write_end = os.pipe()
        try:
            self.process = start_server(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-auth", cookie], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, "Xvfb.log"), "wb"))
            os.close(write_end)
            write_end = None
            # The number comes as digits and a newline, maybe in two writes: a pipe closed in between
            # would make the second one fail and the server quit.
            number, deadline = b"", time.monotonic() + 30
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                chunk = os.read(read_end, 64) if ready else b""
                if not chunk:
                    break
                number += chunk
            number = number.decode().strip()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        if not number.isdigit():
            raise RuntimeError("the private X server (Xvfb) did not start")
        self.env = {"DISPLAY": ":" + number, "XAUTHORITY": cookie}
        if not self._answers(dict(os.environ, **self.env)):
            raise RuntimeError("the private X server (Xvfb) does not answer")

    @staticmethod
    def _write_cookie(path):
        # One MIT-MAGIC-COOKIE-1 entry of the "any address, any display" family, in the binary format of
        # Xauthority files: the display number is only known once the server runs.
        def counted(data):
            return len(data).to_bytes(2, "big") + data
        entry = (0xFFFF).to_bytes(2, "big") + counted(b"") + counted(b"") + \
            counted(b"MIT-MAGIC-COOKIE-1") + counted(secrets.token_bytes(16))
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
            f.write(entry)

    @staticmethod
    def _answers(env):
        with contextlib.suppress(subprocess.TimeoutExpired, OSError):
            return subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=10).returncode == 0
        return False

    def describe(self):
        return ("a private X server (Xvfb %s)" % self.env["DISPLAY"]) if self.private else \
            ("your display %s" % self.env["DISPLAY"])

    def stop(self):
        stop_process(self.process)
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)


class MessageBoxAnswerer:
    """Answers the program's message boxes on a private display, as a user would: Ctrl+C (the box copies
    its caption and text to the clipboard), Return. Keeps each box's text."""

    def __init__(self, env):
        self.env = dict(os.environ, **env)
        self.texts = []

    def _tool(self, *command, timeout=10):
        with contextlib.suppress(subprocess.TimeoutExpired, OSError):
            result = subprocess.run(command, env=self.env, capture_output=True, timeout=timeout)
            if result.returncode == 0:
                return result.stdout.decode("utf-8", "replace")
        return None

    def windows(self, name):
        found = self._tool("xdotool", "search", "--onlyvisible", "--name", name)
        return found.split() if found else []

    def answer(self, window):
        text = None
        # Empty the clipboard first, so that a text left by an earlier box is not taken for this one's.
        # xclip stays in the background to hold the empty selection until the box takes it over (or
        # the private server stops): its output must not be waited for.
        with contextlib.suppress(subprocess.TimeoutExpired, OSError):
            subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        if self._tool("xdotool", "windowfocus", "--sync", window) is not None:
            self._tool("xdotool", "key", "--clearmodifiers", "ctrl+c")
            for _ in range(20):
                copied = self._tool("xclip", "-selection", "clipboard", "-o", timeout=5)
                if copied:
                    text = self._box_text(copied)
                    break
                time.sleep(0.1)
            self._tool("xdotool", "key", "--clearmodifiers", "Return")
        self.texts.append(text if text is not None else "(its text could not be read)")

    @staticmethod
    def _box_text(copied):
        # Caption and text between rules of dashes: keep the text.
        parts = [p.strip("\n") for p in re.split(r"^-{5,}$", copied, flags=re.M) if p.strip()]
        return parts[1] if len(parts) >= 2 else copied.strip()


class ProgramResult:
    def __init__(self):
        self.code = None          # exit code, or None when it had to be stopped
        self.output = ""
        self.started_at = None    # wall-clock time of the start
        self.seconds = None       # from the start to its end
        self.max_rss_kb = None    # peak resident memory of the program
        self.cpu_s = None         # processor time the program used, user and system
        self.boxes = []           # texts of the message boxes answered on a private display
        self.stopped_because = None


class AuthorizationServer:
    """The tests' OAuth 2.0 authorization server over HTTPS (tests/support/oauth_server.py), with the
    mail catcher's certificate: it approves every sign-in at once, for the mailbox of the sandbox."""

    CLIENT_ID = "remetron-sandbox"

    def __init__(self, folder, mail):
        self.folder = folder
        self.mail = mail
        self.process = None
        self.port = None

    def state_file(self):
        return os.path.join(self.folder, "state.json")

    def start(self, clock_offset):
        os.makedirs(self.folder, exist_ok=True)
        # The program's clock may be moved a day on (a Sunday): the server's Date moves with it.
        with open(os.path.join(self.folder, "control.json"), "w") as f:
            json.dump({"date_offset": clock_offset}, f)
        self.process = start_server(
            ["/usr/bin/python3", AUTHORIZATION_SERVER, "--folder", self.folder,
             "--cert", self.mail._path("server.pem"), "--key", self.mail._path("server.key"),
             "--client-id", self.CLIENT_ID, "--mailbox", MAIL_USER],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = wait_for_line(self.process, 30)
        if not line.startswith("READY"):
            raise RuntimeError("the authorization server did not start")
        self.port = int(line.split()[1])

    def ini_keys(self):
        base = "https://127.0.0.1:%d" % self.port
        return ("AUTENTICACAOEMAIL=OAUTH2\r\nOAUTH2PROVEDOR=OUTRO\r\nOAUTH2CLIENTE=%s\r\n"
                "OAUTH2DISPOSITIVO=%s/device\r\nOAUTH2TOKEN=%s/token\r\n"
                "OAUTH2ESCOPO=https://mail.sandbox/smtp offline_access\r\n" % (self.CLIENT_ID, base, base))

    def stop(self):
        if self.process is not None and self.process.stdin:
            with contextlib.suppress(OSError):
                self.process.stdin.close()
        stop_process(self.process)


def is_sunday(today=None):
    return (today or datetime.date.today()).weekday() == 6


def sunday_shift(today=None):
    """The command prefix that shows the program Monday instead of a Sunday, or nothing.

    The program does nothing on a Sunday. Only then is its clock shifted, by one day: on other days it
    runs on the real clock, so that its letters carry the real date and time. The clock keeps running
    and the monotonic clock is left alone, so the program's timers and time-outs work as ever.

    libfaketime is preloaded into the program itself by env, which then is the program: the faketime
    wrapper would stay between it and its stop signal, and a wrapper killed with it leaves its named
    semaphore behind, so that a later wrapper given the same process id cannot start at all."""
    environment = sunday_clock_environment(today)
    return ["env"] + ["%s=%s" % item for item in environment.items()] if environment else []


def sunday_clock_environment(today=None):
    """The environment that moves the program's clock one day on, on a Sunday, or nothing on other days:
    the multi-threaded library, since the program has threads. Never a server's: servers keep the real
    clock."""
    if not is_sunday(today):
        return {}
    library = next((path for path in glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1")), None)
    if library is None:
        raise RuntimeError("libfaketime is missing: install the faketime package")
    return {"LD_PRELOAD": library, "FAKETIME": "+1d", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def program_environment(trust_bundle, display, runtime_dir, state_home=None):
    """The program's environment; `state_home` (XDG_STATE_HOME) is where it keeps its run log."""
    env = dict(os.environ)
    if state_home:
        env["XDG_STATE_HOME"] = state_home
    env.update(display.env)
    env["QT_QPA_PLATFORM"] = "xcb"
    env["SSL_CERT_FILE"] = trust_bundle
    env.pop("SSL_CERT_DIR", None)
    env.setdefault("LANG", "C.UTF-8")
    if not env.get("XDG_RUNTIME_DIR") or display.private:
        env["XDG_RUNTIME_DIR"] = runtime_dir
    return env


def run_program(program, env, display, timeout, poll_boxes=1.0):
    """Runs the program until it ends, with a time limit. On a private display its message boxes are
    answered and a main window left open (the run did not complete) is closed by stopping the program.
    Returns a ProgramResult; the peak memory comes from the kernel's accounting of the ended child."""
    result = ProgramResult()
    answerer = MessageBoxAnswerer(display.env) if display.private else None
    command = sunday_shift() + [program]
    with tempfile.TemporaryFile() as output:
        result.started_at = time.time()
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT, start_new_session=True,
                                   preexec_fn=_die_with_parent)
        next_look = started + poll_boxes
        window_seen_at = None
        try:
            while True:
                pid, status, usage = os.wait4(process.pid, os.WNOHANG)
                now = time.monotonic()
                if pid:
                    result.seconds = now - started
                    result.code = os.waitstatus_to_exitcode(status)
                    result.max_rss_kb = usage.ru_maxrss
                    result.cpu_s = usage.ru_utime + usage.ru_stime
                    process.returncode = result.code
                    break
                if now - started > timeout:
                    result.stopped_because = "it did not end within %d s" % timeout
                    break
                if answerer and now >= next_look:
                    next_look = now + poll_boxes
                    boxes = answerer.windows(MESSAGE_BOX_NAME)
                    for box in boxes:
                        answerer.answer(box)
                    if not boxes and answerer.windows(MAIN_WINDOW_NAME):
                        # The window appears only when the run did not complete; give a box that
                        # follows it a moment.
                        window_seen_at = window_seen_at or now
                        if now - window_seen_at > 3:
                            result.stopped_because = ("its main window stayed open: the run did not "
                                                      "start or did not complete")
                            break
                    else:
                        window_seen_at = None
                time.sleep(0.01)
        finally:
            if process.returncode is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=10)
                result.seconds = time.monotonic() - started
        output.seek(0)
        result.output = output.read().decode("utf-8", "replace")
    if answerer:
        result.boxes = answerer.texts
    return result


def cpu_seconds(process):
    """The processor time a running child has used so far, user and system."""
    with open("/proc/%d/stat" % process.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def write_ini(folder, db_port, smtp_port, mail_password=MAIL_PASSWORD, extra_keys=""):
    path = os.path.join(folder, "ERP.INI")
    text = INI_TEMPLATE.format(db_name=DB_NAME, db_port=db_port, smtp_port=smtp_port,
                               mail_user=MAIL_USER, mail_password=mail_password)
    text = text.replace("[REMETRONREVISAO]", extra_keys + "[REMETRONREVISAO]")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w", encoding="utf-8",
              newline="") as f:
        f.write(text)
    return path


def body_text(message):
    part = message
    for leaf in message.walk():
        if leaf.get_content_type() == "text/plain":
            part = leaf
            break
    raw = part.get_payload(decode=True) or b""
    return raw.decode(part.get_content_charset() or "utf-8", errors="replace").lstrip("\ufeff")


def orders(db):
    return db.sql("SELECT o.codigo, o.cliente, c.razao, p.nome, IFNULL(o.data_encerrado, '-'), "
                  "o.comunicadorevisao FROM ordem_servico o LEFT JOIN cliente c ON c.codigo = o.cliente "
                  "LEFT JOIN produto p ON p.codigo = o.produto ORDER BY o.codigo")


def report(db, letters, agenda_before, orders_before):
    say()
    say("Letters delivered to the mail catcher in this run: %d" % len(letters))
    for number, (envelope, message) in enumerate(letters, 1):
        say()
        say("Letter %d" % number)
        say("  From:        %s" % message["From"])
        say("  To:          %s" % message["To"])
        say("  Delivered to %s" % ", ".join(envelope["rcpt_tos"]))
        say("  Subject:     %s" % message["Subject"])
        say("  Receipt to:  %s" % message["Disposition-Notification-To"])
        say("  Session:     %s, logged in as %s" % (envelope["tls_version"], envelope["auth_login"]))
        say("  Text:")
        for line in body_text(message).splitlines():
            say("    | " + line.rstrip())
    say()
    rows = db.sql("SELECT a.codigo, a.cliente, c.razao, a.data, a.hora_agenda, a.usuario, a.historico, "
                  "a.empresa, a.observacao FROM agenda a LEFT JOIN cliente c ON c.codigo = a.cliente "
                  "WHERE a.codigo > %d ORDER BY a.codigo" % agenda_before)
    say("Agenda rows inserted in this run: %d" % len(rows))
    for row in rows:
        say("  #%s customer %s (%s), %s %s, user %s, history %s, company %s: \"%s\"" % tuple(row))
    say()
    now = orders(db)
    was = {row[0]: row[5] for row in orders_before}
    marked = [row for row in now if row[5] == "S" and was.get(row[0]) != "S"]
    say("Service orders marked as communicated in this run: %d" % len(marked))
    say()
    say("All service orders (S: the customer was reminded; * marked in this run):")
    for row in now:
        flag = "*" if row in marked else " "
        say("  order %s  customer %-3s %-24s %-20s closed %-10s  %s %s" % (*row, flag))


# A line of the run log: time with its zone, process, level, category, message.
LOG_RECORD = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \[\d+\] \w+ [\w.]+: ")


def run_log_path(state_home):
    return os.path.join(state_home, "remetron", "run.log")


def run_log_size(state_home):
    try:
        return os.path.getsize(run_log_path(state_home))
    except OSError:
        return 0


def run_log_since(state_home, offset):
    """The run log's lines written after `offset` bytes (all of a file rotated meanwhile)."""
    try:
        with open(run_log_path(state_home), "rb") as f:
            data = f.read()
    except OSError:
        return []
    if len(data) >= offset:
        data = data[offset:]
    return data.decode("utf-8", "replace").splitlines()


def run_check(program, env, timeout=120, argument="--check"):
    """`remetron --check` (or another argument), on the same clock as the run; returns (exit code, its
    output)."""
    result = subprocess.run(sunday_shift() + [program, argument], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                            preexec_fn=_die_with_parent)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def agenda_count(db):
    return int(db.sql("SELECT IFNULL(MAX(codigo), 0) FROM agenda")[0][0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--state", default=os.path.join(ROOT, "sandbox-state"))
    parser.add_argument("--reset", action="store_true", help="start again from a fresh sandbox ERP")
    parser.add_argument("--timeout", type=int, default=120, help="time limit of the program's run, seconds")
    parser.add_argument("--oauth", action="store_true",
                        help="log in to the mail catcher with OAuth 2.0, signed in at a local authorization server")
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        say("No program at %s: build it first (./scripts/try.sh does)." % program)
        return 2
    if args.reset:
        shutil.rmtree(args.state, ignore_errors=True)
    os.makedirs(args.state, exist_ok=True)

    # Ctrl+C, a kill or a closed terminal end the script through its clean-up. (Ctrl+C also when the
    # script was started with SIGINT ignored, as a shell does for a job in the background.)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, lambda signum, _: sys.exit(128 + signum))
    db = MariaDb(os.path.join(args.state, "mariadb"))
    fresh = not db.exists()
    scratch = tempfile.mkdtemp(prefix="remetron-sandbox-")
    authority = AuthorizationServer(os.path.join(scratch, "oauth"), None) if args.oauth else None
    mail = MailCatcher(os.path.join(args.state, "certs"), os.path.join(scratch, "mail"),
                       authority.state_file() if authority else None)
    if authority:
        authority.mail = mail
    display = Display()
    try:
        say("Starting the sandbox ERP (a private MariaDB server on 127.0.0.1) %s..." %
            ("with fresh customers" if fresh else "as the last run left it"))
        db.start()
        say("Starting the mail catcher (STARTTLS with authentication on 127.0.0.1, its certificate "
            "trusted by the program only)...")
        mail.start()
        if authority:
            say("Starting the authorization server (OAuth 2.0 over HTTPS on 127.0.0.1; the mail catcher "
                "takes only its current access token, over XOAUTH2 or OAUTHBEARER)...")
            authority.start(86400 if sunday_shift() else 0)
        ini = write_ini(os.path.dirname(program), db.port, mail.port,
                        extra_keys=authority.ini_keys() if authority else "")
        say("Wrote %s" % ini)
        display.start()
        agenda_before, orders_before = agenda_count(db), orders(db)
        shift = " with its clock moved from Sunday to Monday" if sunday_shift() else ""
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        # The run log goes to the sandbox's own state folder, not the user's.
        state_home = os.path.join(args.state, "xdg-state")
        env = program_environment(mail.trust_bundle(), display, runtime, state_home)
        if authority:
            # The sandbox's token store is its file, in the sandbox's state folder, never your keyring.
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            say()
            say("Signing the mailbox in once: %s --sign-in (the authorization server approves at once)" % program)
            code, output = run_check(program, env, argument="--sign-in")
            for line in output.rstrip().splitlines():
                say("  | " + line)
            say("  (exit status %d; the refresh token is in %s, mode 600, and nowhere else)" %
                (code, os.path.join(state_home, "remetron", "tokens")))
        say()
        say("First the settings, tried without sending anything: %s --check" % program)
        code, output = run_check(program, env)
        for line in output.rstrip().splitlines():
            say("  | " + line)
        say("  (exit status %d; it needs no display, sends nothing, records nothing)" % code)
        say()
        say("Running %s on %s%s (time limit %d s)..." % (program, display.describe(), shift, args.timeout))
        if not display.private:
            say("  Should it show a message box, read it and press OK; the sandbox answers boxes itself "
                "only on its private X server.")
        log_offset = run_log_size(state_home)
        result = run_program(program, env, display, args.timeout)
        if result.stopped_because:
            say("The program was stopped after %.1f s: %s." % (result.seconds, result.stopped_because))
        else:
            say("The program ended with exit code %d after %.1f s." % (result.code, result.seconds))
        for text in result.boxes:
            say("It showed a message box, answered with OK:")
            for line in text.replace("\r\n", "\n").replace("\r", "\n").splitlines():
                say("  > " + line)
        # Standard error carries the run log's lines too: shown once, from the file, below.
        other = [line for line in result.output.strip().splitlines() if not LOG_RECORD.match(line)]
        if other:
            say("Its other output:")
            for line in other:
                say("  " + line)
        say()
        say("The run log's lines of this run (%s):" % run_log_path(state_home))
        for line in run_log_since(state_home, log_offset):
            say("  " + line)
        letters = mail.letters()
        report(db, letters, agenda_before, orders_before)
        say()
        ok = result.code == 0 and not result.boxes
        if not ok:
            say("The run did not go as it should: see what the program showed and wrote above.")
        elif letters:
            say("Run ./scripts/try.sh again: nobody reminded now gets a second letter.")
        elif not fresh:
            say("Nothing was sent twice: the customers reminded before are marked in the ERP.")
            say("Start over with fresh customers: ./scripts/try.sh --reset")
        return 0 if ok else 1
    finally:
        display.stop()
        if authority:
            authority.stop()
        mail.stop()
        db.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        say("\nInterrupted; every server the sandbox started has been stopped.")
        sys.exit(130)
