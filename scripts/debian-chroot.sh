#!/usr/bin/env bash
# Runs a command in a fresh chroot of another Debian release, made from Debian's own packages: how this
# Debian 12 machine builds and tests the program as a Debian 13 one would. Needs root.
#
#   debian-chroot.sh [--release NAME] [--minutes N] [--keep DIR] [--] [COMMAND...]
#
# The chroot is made by mmdebstrap from the mirror this machine's apt uses, gets a copy of this
# checkout's files (as they are, without build folders) in /src/remetron, and runs COMMAND there as
# root (default: ./scripts/test.sh), within N minutes (default 60). Nothing in it starts a service
# (policy-rc.d says no); it shares this machine's network, so that its test servers listen on its
# loopback; its /proc, /dev and /tmp are mounted in a mount namespace of its own, so they vanish with
# the command however it ends, and so does every process it left behind. The chroot is then removed,
# unless --keep DIR named where to make it (an existing chroot there is used again, with the packages
# installed in it).
set -euo pipefail
cd "$(dirname "$0")/.."

release=trixie
minutes=60
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --release) release=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "usage: $0 [--release NAME] [--minutes N] [--keep DIR] [--] [COMMAND...]" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- ./scripts/test.sh
[ "$(id -u)" -eq 0 ] || { echo "debian-chroot: needs root (chroot, mounts)" >&2; exit 2; }

started=$(date +%s)
say() { printf '[%s %s +%ds] %s\n' "$release" "$(date -u +%H:%M:%S)" $(($(date +%s) - started)) "$*"; }

# Debian's mirror as this machine's apt names it, in either format of its sources; the security
# archive beside it when there is one.
mirror="" security=""
while read -r uri suite; do
  case "$suite" in
    *-security) security=${security:-$uri} ;;
    *) mirror=${mirror:-$uri} ;;
  esac
done < <(
  { grep -hE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
      | sed -E 's/\[[^]]*\]//' | awk '{ print $2, $3 }'
    for sources in /etc/apt/sources.list.d/*.sources; do
      [ -r "$sources" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
        /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ {
          uri = ""; suite = ""
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^URIs:/) { split(substr($i, 6), u, " "); uri = u[1] }
            if ($i ~ /^Suites:/) { split(substr($i, 8), s, " "); suite = s[1] }
          }
          if (uri != "") print uri, suite
        }' "$sources"
    done
  } | grep -v '^cdrom:')
mirror=${mirror:-http://deb.debian.org/debian}
sources=("deb $mirror $release main" "deb $mirror $release-updates main")
[ -z "$security" ] || sources+=("deb $security $release-security main")

if ! command -v mmdebstrap >/dev/null; then
  say "installing mmdebstrap"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o Acquire::Retries=5 update -q
  apt-get -o Acquire::Retries=5 install -y -q --no-install-recommends mmdebstrap
fi

if [ -n "$keep" ]; then
  root=$(readlink -m "$keep")
else
  root=$(mktemp -d "${TMPDIR:-/var/tmp}/remetron-$release.XXXXXX")
fi
runner=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
    # unshare ignores SIGTERM while it waits; once it is gone its child, the namespace's first
    # process, is killed (--kill-child), and with that every process in the chroot.
    kill -KILL "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  if grep -qF " $root/" /proc/self/mountinfo; then
    say "still mounted under $root: left in place" >&2
    status=1
  elif [ -z "$keep" ]; then
    rm -rf --one-file-system "$root"
  fi
  say "ended with status $status after $(($(date +%s) - started)) s"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir -p "$root"
if [ ! -x "$root/usr/bin/apt-get" ]; then
  say "making the chroot in $root from $mirror"
  for attempt in 1 2 3; do
    # A mirror's hiccup: start again from nothing, a little later.
    find "$root" -mindepth 1 -maxdepth 1 -exec rm -rf --one-file-system {} +
    if mmdebstrap --quiet --variant=apt --include=ca-certificates \
        --aptopt='Acquire::Retries "5"' "$release" "$root" "${sources[@]}"; then
      break
    fi
    [ "$attempt" -lt 3 ] || { say "mmdebstrap failed three times" >&2; exit 1; }
    say "mmdebstrap failed (attempt $attempt); trying again in $((attempt * 30)) s"
    sleep $((attempt * 30))
  done
fi
printf '#!/bin/sh\n# No service starts in this chroot.\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf"
grep -q '^127\.0\.0\.1[[:space:]].*localhost' "$root/etc/hosts" 2>/dev/null \
  || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >>"$root/etc/hosts"

# The checkout's files as they are, changes not yet committed included; no build folder, nothing git
# ignores.
rm -rf "$root/src/remetron"
mkdir -p "$root/src/remetron"
git ls-files -z --cached --others --exclude-standard \
  | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
  | tar --null --files-from=- -cf - | tar -xf - -C "$root/src/remetron"
head=$(git rev-parse --short HEAD)
[ -z "$(git status --porcelain)" ] || head="$head with the changes not yet committed"
say "made; running '$*' in /src/remetron ($head), within $minutes min"

# The environment a fresh root login has, and what the command's own knobs are.
environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
  TERM=dumb)
for name in FUZZ_SECONDS; do
  [ -z "${!name:-}" ] || environment+=("$name=${!name}")
done

set +e
unshare --mount --pid --fork --kill-child --propagation private -- bash -c '
  set -e
  root=$1 minutes=$2; shift 2
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
  exec timeout --kill-after=30 "${minutes}m" chroot "$root" /usr/bin/env -i "$@"
' bash "$root" "$minutes" "${environment[@]}" bash -c 'cd /src/remetron && exec "$@"' bash "$@" &
runner=$!
wait "$runner"
status=$?
runner=""
set -e
case $status in
  0) say "'$*' passed" ;;
  124 | 137) say "'$*' did not end within $minutes min" >&2 ;;
  *) say "'$*' failed with status $status" >&2 ;;
esac
exit "$status"
