#!/usr/bin/env bash
# Installs the Debian 12 packages a build of the program needs. Idempotent: packages already present
# are left alone. Needs root (or sudo).
#
#   install-deps.sh            everything for development: build, tests, sandbox, package checks
#   install-deps.sh --package  only what building the .deb needs (on an office machine, or elsewhere)
#
# The office machine that only runs the program needs none of this: the .deb's Depends bring what it
# needs at run time.
#
# A service already running (the ERP's own MariaDB above all) is never stopped or restarted: the only
# service stopped is the packaged MariaDB server that this very call installed and Debian started.
set -euo pipefail

package_build=(
  cmake ninja-build g++ pkg-config dpkg-dev file binutils
  qt6-base-dev libgl1-mesa-dev libmariadb-dev libssl-dev qtkeychain-qt6-dev
  # lupdate and lrelease: the Portuguese translations are built into the program
  qt6-l10n-tools
  # the Debian package's own checks are no part of building it
)
development=(
  clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev googletest
  # run time
  qt6-qpa-plugins libqt6network6 libssl3 ca-certificates fonts-liberation2 fonts-dejavu-core
  # the token store: QtKeychain, which reaches the Secret Service through libsecret
  libqt6keychain1 libsecret-1-0
  # tests, sandbox and benchmarks: private servers, a real X server, a fixed clock
  mariadb-server mariadb-client python3 python3-aiosmtpd openssl xvfb xauth xdotool xclip faketime x11-utils
  time procps desktop-file-utils
  # a private Secret Service for the token store's tests: a session bus and gnome-keyring
  dbus-daemon dbus-bin gnome-keyring
  # the package's checks
  lintian appstream
)

case "${1:-}" in
  "") packages=("${package_build[@]}" "${development[@]}") ;;
  --package) packages=("${package_build[@]}") ;;
  *) echo "usage: $0 [--package]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

mariadb_active() {
  command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet mariadb 2>/dev/null
}
# Whether a MariaDB server ran before this call: if so, whoever started it owns it.
mariadb_was_active=no
mariadb_active && mariadb_was_active=yes

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

# Debian starts the packaged MariaDB server on install; the tests and the sandbox start private ones,
# so the one this call started is stopped again.
if [ "$mariadb_was_active" = no ] && [[ " ${missing[*]} " == *" mariadb-server "* ]] && mariadb_active; then
  echo "install-deps: stopping the MariaDB server this installation started"
  $SUDO systemctl stop mariadb || true
fi
