#!/usr/bin/python3
"""Code planted in the program's folder does not run.

The program's folder is the ERP's folder, which the account that runs the program may write. This copies
the program into a folder of its own and plants there what Qt would load: a platform plugin in
platforms/, a TLS backend in tls/, and a qt.conf and qt6.conf whose prefix names a folder with more of
both. The planted libraries write their path into a marker file when they are loaded. The program then
runs the reminders on the sandbox ERP and mail catcher under a private Xvfb, so that it starts its
platform plugin and, sending over STARTTLS, its TLS backends.

As a control, each planted library is loaded once outside the program, which shows that its marker
sees a load.

Usage: planted_plugins_test.py <program> <planted platform plugin> <planted TLS plugin>
Exits 77 (skipped) where the sandbox's servers are not installed.
"""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import sandbox  # noqa: E402  (the sandbox's servers, display and program run)

NEEDED = ["/usr/sbin/mariadbd", "/usr/bin/mariadb-install-db", "/usr/bin/Xvfb", "/usr/bin/xdotool"]


def plant(library, folder, name):
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, name)
    shutil.copy2(library, target)
    return target


def read_marker(marker):
    if not os.path.exists(marker):
        return []
    with open(marker) as f:
        return [line.strip() for line in f if line.strip()]


def main():
    program, platform_plugin, tls_plugin = sys.argv[1:4]
    missing = [tool for tool in NEEDED if not os.path.exists(tool)]
    if missing:
        print("skipped: needs " + ", ".join(missing))
        return 77

    scratch = tempfile.mkdtemp(prefix="remetron-planted-")
    failures = []

    def check(what, condition, detail=""):
        print(("ok: " if condition else "FAIL: ") + what + ("" if condition else " " + detail))
        if not condition:
            failures.append(what)

    db = sandbox.MariaDb(os.path.join(scratch, "mariadb"))
    mail = sandbox.MailCatcher(os.path.join(scratch, "certs"), os.path.join(scratch, "mail"))
    display = sandbox.Display(use_user_display=False)
    try:
        folder = os.path.join(scratch, "erp")
        os.makedirs(folder)
        installed = shutil.copy2(program, os.path.join(folder, "remetron"))
        planted = [
            plant(platform_plugin, os.path.join(folder, "platforms"), "libqxcb.so"),
            plant(tls_plugin, os.path.join(folder, "tls"), "libqplanted.so"),
        ]
        prefix = os.path.join(folder, "evil")
        planted += [
            plant(platform_plugin, os.path.join(prefix, "plugins", "platforms"), "libqxcb.so"),
            plant(tls_plugin, os.path.join(prefix, "plugins", "tls"), "libqplanted.so"),
        ]
        for name in ("qt.conf", "qt6.conf"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("[Paths]\nPrefix=%s\nPlugins=plugins\n" % prefix)
        marker = os.path.join(scratch, "loaded")
        for library in (platform_plugin, tls_plugin):
            subprocess.run(["/usr/bin/python3", "-c", "import ctypes, sys; ctypes.CDLL(sys.argv[1])", library],
                           env=dict(os.environ, REMETRON_PLANTED_MARKER=marker), check=True)
        check("the markers see a load", len(read_marker(marker)) == 2, str(read_marker(marker)))
        os.remove(marker)

        db.start()
        mail.start()
        sandbox.write_ini(folder, db.port, mail.port)
        display.start()
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        env = sandbox.program_environment(mail.trust_bundle(), display, runtime)
        env.update({"REMETRON_PLANTED_MARKER": marker, "QT_DEBUG_PLUGINS": "1"})
        env.pop("QT_PLUGIN_PATH", None)
        result = sandbox.run_program(installed, env, display, timeout=90)

        check("the program completes its run (exit code %s)" % result.code,
              result.code == 0 and not result.stopped_because and not result.boxes,
              "%s %s" % (result.stopped_because or "", result.boxes))
        check("it sent letters over STARTTLS, so it loaded its TLS backends", len(mail.letters()) > 0)
        ran = read_marker(marker)
        check("nothing planted in the program's folder ran", not ran, str(ran))
        searched = [line for line in result.output.splitlines()
                    if "checking directory path" in line and folder in line]
        check("Qt searched no folder under the program's folder for plugins", not searched,
              "\n".join(searched))
        if failures:
            print(result.output[-4000:])
        if os.environ.get("PLANTED_DEBUG"):
            print(result.output)
    finally:
        display.stop()
        mail.stop()
        db.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
