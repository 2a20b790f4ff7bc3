#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR and checks what an administrator relies on.
#
#   install_test.sh layout <build> <install-dir> <source>
#     the folder of the program with a first ERP.INI (owner-only) and the sample, the command on the
#     PATH as a link to the program, valid desktop and autostart entries; a second install keeps an
#     edited ERP.INI and mends the link; a package's staging install holds no ERP.INI.
#   install_test.sh run <build> <install-dir> <source>
#     starts the installed program through a link on the PATH, against a private MariaDB server with no
#     due customer: the run completes, the program ends, and the settings it wrote back are those of
#     the ERP.INI beside the real executable, not of one beside the link or in the working folder.
#     Exits 77 (skipped) where no MariaDB server is installed.
set -euo pipefail

mode=$1 build=$2 dir=$3 source=$4
cmake=${CMAKE_COMMAND:-cmake}

scratch=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

# install <destdir> <prefix> [environment...]
install_into() {
  local destdir=$1 prefix=$2; shift 2
  env DESTDIR="$destdir" "$@" timeout 60 "$cmake" --install "$build" --prefix "$prefix" \
    >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; echo "cmake --install failed" >&2; exit 1; }
}

mode_of() { stat -c %a "$1"; }

layout() {
  local root=$scratch/root prefix=/usr/local
  local program=$root$dir/remetron ini=$root$dir/ERP.INI link=$root$prefix/bin/remetron
  local entry=$root$prefix/share/applications/invalid.remetron.remetron.desktop
  local autostart=$root$prefix/share/remetron/autostart/remetron.desktop
  install_into "$root" "$prefix"

  check "the program is an executable file in $dir" test -f "$program" -a ! -L "$program" -a -x "$program"
  # A library placed in the program's folder must not be found through the program's own search path.
  check "the program's RUNPATH does not name its own folder" \
    bash -c "! readelf -d '$program' | grep -E '\((RUN)?PATH\)' | grep -q ORIGIN"
  check "the program is installed stripped" bash -c "file -L '$program' | grep -q ', stripped'"
  check "the manual page is installed, compressed" \
    bash -c "gzip -dc '$root$prefix/share/man/man1/remetron.1.gz' | cmp -s - '$source/docs/remetron.1'"
  check "the Portuguese manual page is installed where man looks for pt_BR" \
    bash -c "gzip -dc '$root$prefix/share/man/pt_BR/man1/remetron.1.gz' | cmp -s - '$source/docs/remetron.pt_BR.1'"
  check "the Portuguese operations guide is installed" \
    cmp -s "$source/docs/operations.pt_BR.md" "$root$prefix/share/doc/remetron/operations.pt_BR.md"
  check "the icon is installed" test -f "$root$prefix/share/icons/hicolor/scalable/apps/remetron.svg"
  check "the Portuguese translations are installed" \
    cmp -s "$build/translations/remetron_pt_BR.qm" "$root$prefix/share/remetron/translations/remetron_pt_BR.qm"
  check "the sample is installed beside it" cmp -s "$source/packaging/ERP.INI.sample" "$root$dir/ERP.INI.sample"
  check "a first ERP.INI is made from the sample" cmp -s "$source/packaging/ERP.INI.sample" "$ini"
  check "the first ERP.INI is owner-only" test "$(mode_of "$ini")" = 600
  check "the command on the PATH is a link" test -L "$link"
  check "the link points at the program's real path" test "$(readlink "$link")" = "$dir/remetron"
  check "the operations guide is installed" test -f "$root$prefix/share/doc/remetron/operations.md"
  for desktop in "$entry" "$autostart"; do
    local name=${desktop#"$root"}
    check "$name exists" test -f "$desktop"
    # Hints and warnings count too: the entries are ours and small.
    local report
    if report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ]; then
      echo "ok: $name passes desktop-file-validate"
    else
      fail "desktop-file-validate $name: $report"
    fi
    check "$name starts the program in its folder" \
      grep -qx "Exec=$dir/remetron" "$desktop"
    check "$name names the icon" grep -qx "Icon=remetron" "$desktop"
  done
  check "the autostart entry is not active for anyone by default" test ! -e "$root/etc/xdg/autostart/remetron.desktop"
  check "the AppStream id is the menu entry's file name" \
    grep -q "<id>$(basename "$entry" .desktop)</id>" "$root$prefix/share/metainfo/$(basename "$entry" .desktop).metainfo.xml"
  local units=$root$prefix/lib/systemd/user
  check "the systemd user service runs the program unattended" \
    grep -qx "ExecStart=$dir/remetron --unattended" "$units/remetron.service"
  check "the systemd user timer is installed, not enabled" \
    bash -c "test -f '$units/remetron.timer' && test ! -e '$root/etc/systemd/user/timers.target.wants/remetron.timer'"
  check "the timer runs the service daily but Sunday, and catches up" \
    bash -c "grep -qx 'OnCalendar=Mon..Sat 08:30' '$units/remetron.timer' && grep -qx 'Persistent=true' '$units/remetron.timer'"

  # An administrator's settings survive a reinstall, contents and mode alike; a link left pointing
  # elsewhere (an older install folder) is mended.
  printf 'SENHAEMAIL=segredo\n; edited by hand\n' >>"$ini"
  chmod 640 "$ini"
  cp "$ini" "$scratch/edited"
  ln -sfn /elsewhere/remetron "$link"
  install_into "$root" "$prefix"
  check "a second install keeps an edited ERP.INI" cmp -s "$scratch/edited" "$ini"
  check "a second install keeps its mode" test "$(mode_of "$ini")" = 640
  check "a second install mends the link" test "$(readlink "$link")" = "$dir/remetron"

  # What cpack stages for the package: no ERP.INI (the package would own it and delete it on removal),
  # and the command in /usr/bin.
  local staged=$scratch/staged
  install_into "$staged" /usr REMETRON_PACKAGING=1
  check "a package holds no ERP.INI" test ! -e "$staged$dir/ERP.INI"
  check "a package holds the sample" test -f "$staged$dir/ERP.INI.sample"
  check "a package's command is /usr/bin/remetron" test "$(readlink "$staged/usr/bin/remetron")" = "$dir/remetron"
  check "a package holds the Portuguese translations" \
    test -s "$staged/usr/share/remetron/translations/remetron_pt_BR.qm"
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A private MariaDB server holding the ERP's tables, with the program's built-in login.
start_database() {
  local data=$scratch/db port=$1
  # A server removes every #sql file in its temporary folder when it starts: a private one leaves
  # those of the servers other tests run alone.
  mkdir -p "$data/tmp"
  cat >"$data/init.sql" <<'SQL'
FLUSH PRIVILEGES;
CREATE DATABASE erp CHARACTER SET utf8mb4;
CREATE USER 'joao'@'127.0.0.1' IDENTIFIED BY '739214';
GRANT ALL PRIVILEGES ON erp.* TO 'joao'@'127.0.0.1';
SQL
  local tuning=(--innodb-buffer-pool-size=16M --innodb-log-file-size=4M --innodb-flush-log-at-trx-commit=0
    --innodb-doublewrite=0 --skip-log-bin --tmpdir="$data/tmp")
  timeout 120 mariadb-install-db --no-defaults --datadir="$data/data" --user="$(id -un)" \
    --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve --extra-file="$data/init.sql" \
    "${tuning[@]}" >"$data/install.log" 2>&1 || { cat "$data/install.log" >&2; exit 1; }
  /usr/sbin/mariadbd --no-defaults --datadir="$data/data" --user="$(id -un)" --socket="$data/sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$data/pid" --log-error="$data/error.log" \
    --skip-name-resolve "${tuning[@]}" </dev/null >"$data/out.log" 2>&1 &
  server_pid=$!
  local sql=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -ujoao -p739214 erp)
  for _ in $(seq 1 600); do
    kill -0 "$server_pid" 2>/dev/null || { cat "$data/error.log" >&2; echo "mariadbd died" >&2; exit 1; }
    if timeout 5 "${sql[@]}" -e 'SELECT 1' >/dev/null 2>&1; then
      timeout 30 "${sql[@]}" <"$source/tests/support/sql/erp_schema.sql"
      return
    fi
    sleep 0.05
  done
  echo "mariadbd did not answer within 30 s" >&2
  exit 1
}

run_through_link() {
  if [ ! -x /usr/sbin/mariadbd ] || ! command -v mariadb-install-db >/dev/null || ! command -v faketime >/dev/null; then
    echo "skipped: needs mariadb-server, mariadb-client and faketime"
    exit 77
  fi
  local root=$scratch/root
  install_into "$root" /usr/local
  local port
  port=$(free_port)
  start_database "$port"

  local ini=$root$dir/ERP.INI
  # The installed ERP.INI points at the server; RODAPE is left out so that the program's write-back at
  # its close shows which file it took.
  sed -e "s/^HOST=.*/HOST=127.0.0.1/" -e "s/^PORTA=.*/PORTA=$port/" -e "/^RODAPE=/d" \
    "$source/packaging/ERP.INI.sample" >"$ini"
  # Decoys beside the link and in the working folder: with an empty HOST the run would do nothing and
  # the window would stay open until the time limit.
  local bin=$scratch/bin work=$scratch/work
  mkdir -p "$bin" "$work" "$scratch/xdg"
  chmod 700 "$scratch/xdg"
  printf '[REMETRONCOBRANCA]\nHOST=\n' >"$bin/ERP.INI"
  cp "$bin/ERP.INI" "$work/ERP.INI"
  ln -s "$root$dir/remetron" "$bin/remetron"

  # A weekday: the run does nothing on a Sunday.
  local status=0
  (cd "$work" && env PATH="$bin:$PATH" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/xdg" \
    faketime '2026-12-11 09:00:00' timeout 60 remetron) >"$scratch/run.log" 2>&1 || status=$?
  check "the program started through the link completes its run and ends (status $status)" test "$status" = 0
  check "it wrote its settings back into the ERP.INI beside the real executable" grep -q '^RODAPE=' "$ini"
  check "it kept the database port of that file" grep -qx "PORTA=$port" <(tr -d '\r' <"$ini")
  check "it left the ERP.INI beside the link alone" cmp -s "$bin/ERP.INI" <(printf '[REMETRONCOBRANCA]\nHOST=\n')
  check "it left the ERP.INI in the working folder alone" cmp -s "$work/ERP.INI" "$bin/ERP.INI"
  [ "$failures" -eq 0 ] || cat "$scratch/run.log" >&2
}

case $mode in
  layout) layout ;;
  run) run_through_link ;;
  *) echo "usage: $0 layout|run <build> <install-dir> <source>" >&2; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
