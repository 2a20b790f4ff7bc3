#!/usr/bin/python3
"""The sandbox's database server leaves alone the temporary files of other servers on the machine.

A MariaDB server that starts removes every #sql file in its temporary folder, which is /tmp unless it is
told otherwise; the office's own ERP server keeps its temporary tables there. This plants such files in
the temporary folder every program here sees (TMPDIR), creates and starts the sandbox's server, and checks
that they are still there.

Exits 77 (skipped) where no MariaDB server is installed.
"""

import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))


def main():
    if not os.path.exists("/usr/sbin/mariadbd") or shutil.which("mariadb-install-db") is None:
        print("skipped: needs mariadb-server")
        return 77
    shared = tempfile.mkdtemp(prefix="remetron-shared-tmp-")
    os.environ["TMPDIR"] = shared
    tempfile.tempdir = None
    import sandbox  # noqa: E402  (after TMPDIR, which its folders follow)

    # Names as a running server gives its temporary tables (#sql-temptable-<pid>-<thread>-<n>) and the
    # files of an ALTER under way.
    planted = [os.path.join(shared, name) for name in
               ("#sql-temptable-1d2f-5-1.MAI", "#sql-temptable-1d2f-5-1.MAD", "#sql-1d2f_5.frm")]
    for path in planted:
        with open(path, "wb") as f:
            f.write(b"the ERP's\n")
    db = sandbox.MariaDb(os.path.join(shared, "sandbox-state", "mariadb"))
    failures = []
    try:
        db.start()  # creates the data folder, then starts the server: two servers start
        db.sql("SELECT 1")
        for path in planted:
            if not os.path.exists(path):
                failures.append(os.path.basename(path) + " was removed")
    finally:
        db.stop()
        shutil.rmtree(shared, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("ok: the planted temporary files are all still there")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
