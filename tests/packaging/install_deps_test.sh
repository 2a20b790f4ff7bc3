#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query, apt-get, systemctl, sudo and id on the PATH,
# which record every call: a MariaDB server that ran before the call is never stopped or restarted,
# whether or not the call installs mariadb-server; the one the call's installation started is stopped.
#
#   install_deps_test.sh <source>
set -euo pipefail
source_dir=$1
script=$source_dir/scripts/install-deps.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/bin"
# Installed: every package but those named in $FAKE_MISSING; one more installed package provides the
# names in $FAKE_PROVIDED (as Debian 13's libssl3t64 provides libssl3).
cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/bin/bash
if [[ "$*" == *'${Provides}'* ]]; then
  [ -z "${FAKE_PROVIDED:-}" ] || printf 'ii |%s\n' "$FAKE_PROVIDED"
  exit 0
fi
package=${!#}
[[ " $FAKE_MISSING " == *" $package "* ]] && exit 1
printf 'install ok installed'
STUB
# Installing mariadb-server starts it, as Debian's maintainer scripts do.
cat >"$scratch/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_CALLS"
[[ " $* " == *" install "* && " $* " == *" mariadb-server "* ]] && touch "$FAKE_STATE/active"
exit 0
STUB
cat >"$scratch/bin/systemctl" <<'STUB'
#!/bin/bash
echo "systemctl $*" >>"$FAKE_CALLS"
case "$1" in
  is-active) [ -e "$FAKE_STATE/active" ] ;;
  *) exit 0 ;;
esac
STUB
cat >"$scratch/bin/sudo" <<'STUB'
#!/bin/bash
echo "sudo $1" >>"$FAKE_CALLS"
exec "$@"
STUB
cat >"$scratch/bin/id" <<'STUB'
#!/bin/bash
echo "${FAKE_UID:-0}"
STUB
chmod +x "$scratch/bin"/*

failures=0
# case <name> <uid> <running before: yes|no> <missing packages> <expected: stop|keep|untouched> [argument]
run_case() {
  local name=$1 uid=$2 running=$3 missing=$4 expected=$5 argument=${6:-}
  local state=$scratch/$name
  mkdir -p "$state"
  : >"$state/calls"
  [ "$running" = yes ] && touch "$state/active"
  if ! env PATH="$scratch/bin:$PATH" FAKE_MISSING="$missing" FAKE_CALLS="$state/calls" FAKE_STATE="$state" \
    FAKE_UID="$uid" bash "$script" $argument >"$state/out" 2>&1; then
    echo "FAIL: $name: the script failed:" >&2; cat "$state/out" >&2; failures=$((failures + 1)); return
  fi
  local calls
  calls=$(cat "$state/calls")
  local bad=""
  case "$expected" in
    stop) grep -q '^systemctl stop mariadb' <<<"$calls" || bad="the MariaDB it started was left running" ;;
    keep) grep -Eq '^systemctl (stop|restart|try-restart|reload-or-restart|kill)' <<<"$calls" \
            && bad="it stopped or restarted a server it did not start" ;;
    untouched) [ -z "$calls" ] || bad="it ran something with nothing missing" ;;
  esac
  if [ -z "$bad" ] && [ "$expected" != untouched ]; then
    if [ "$uid" = 0 ] && grep -q '^sudo' <<<"$calls"; then bad="root used sudo"; fi
    if [ "$uid" != 0 ] && ! grep -q '^sudo apt-get' <<<"$calls"; then bad="a user's apt-get without sudo"; fi
  fi
  if [ -n "$bad" ]; then
    echo "FAIL: $name: $bad; calls:" >&2; echo "$calls" >&2; failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

run_case erp_server_running_with_tools_missing 0 yes "lintian xvfb" keep
run_case erp_server_running_and_mariadb_server_missing 0 yes "mariadb-server lintian" keep
run_case erp_server_running_as_user_with_sudo 1000 yes "mariadb-server cmake" keep
run_case no_server_before_the_install_starts_one 0 no "mariadb-server" stop
run_case no_server_before_as_user_with_sudo 1000 no "mariadb-server" stop
run_case nothing_missing 0 yes "" untouched
run_case package_build_packages_only 0 yes "mariadb-server lintian cmake" keep --package

# What another name provides is installed: no apt at all.
FAKE_PROVIDED="libfoo, libssl3 (= 3.5.1-1), libssl3t64 (= 3.5.1-1)" \
  run_case ssl_library_provided_under_another_name 0 yes "libssl3 libssl3t64" untouched

# The names of this release: the default clang's runtime.
run_case clang_runtime_of_this_release 0 no "libclang-rt-14-dev libclang-rt-19-dev" keep
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$codename" in
  bookworm) runtime=libclang-rt-14-dev other=libclang-rt-19-dev ;;
  trixie) runtime=libclang-rt-19-dev other=libclang-rt-14-dev ;;
  *) runtime="" other="" ;;
esac
if [ -n "$runtime" ]; then
  install=$(grep '^apt-get .*install' "$scratch/clang_runtime_of_this_release/calls" || true)
  if [[ " $install " == *" $runtime "* && " $install " != *" $other "* ]]; then
    echo "ok: $codename installs $runtime"
  else
    echo "FAIL: $codename: expected $runtime, not $other: $install" >&2; failures=$((failures + 1))
  fi
fi

# Building the package needs none of the test servers.
grep -q 'mariadb-server' "$scratch/package_build_packages_only/calls" \
  && { echo "FAIL: --package installs mariadb-server" >&2; failures=$((failures + 1)); } \
  || echo "ok: --package leaves the test servers out"

[ "$failures" -eq 0 ] || exit 1
echo "all checks passed"
