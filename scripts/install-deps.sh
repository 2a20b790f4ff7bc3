#!/usr/bin/env bash
# Installs the Debian packages a build of the program needs, on Debian 12 (bookworm) or 13 (trixie).
# Idempotent: packages already present, or provided by an installed package under another name (Debian
# 13's libssl3t64 provides libssl3), are left alone, and apt is not called at all. Needs root (or sudo).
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

case "${1:-}" in
  "" | --package) ;;
  *) echo "usage: $0 [--package]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# A mirror that drops a connection now and then should not fail the whole call.
apt_options=(-o Acquire::Retries=5)
lists_updated=no
update_lists() {
  [ "$lists_updated" = yes ] && return
  $SUDO apt-get "${apt_options[@]}" update -q
  lists_updated=yes
}

# The names that differ between releases: the sanitizer and fuzzer runtime of the default clang, and
# OpenSSL's library, renamed for the 64-bit time_t transition.
os_release=/etc/os-release
[ -r "$os_release" ] || os_release=/usr/lib/os-release
codename=$(. "$os_release" && echo "${VERSION_CODENAME:-}")
case "$codename" in
  bookworm) clang_runtime=libclang-rt-14-dev ssl_library=libssl3 ;;
  trixie) clang_runtime=libclang-rt-19-dev ssl_library=libssl3t64 ;;
  *)
    # A release this script does not know: ask apt what its default clang and its OpenSSL are.
    echo "install-deps: Debian 12 and 13 are known; on '${codename:-an unnamed release}' apt chooses"
    update_lists
    llvm=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1)
    clang_runtime=libclang-rt-${llvm:?apt knows no clang-N that clang depends on}-dev
    ssl_library=libssl3
    apt-cache show libssl3t64 >/dev/null 2>&1 && ssl_library=libssl3t64
    ;;
esac

package_build=(
  cmake ninja-build g++ pkg-config dpkg-dev file binutils
  qt6-base-dev libgl1-mesa-dev libmariadb-dev libssl-dev qtkeychain-qt6-dev
  # lupdate and lrelease: the Portuguese translations are built into the program
  qt6-l10n-tools
  # the Debian package's own checks are no part of building it
)
development=(
  # the fuzz targets' compiler, and the formatter: one version on every release, so that the format
  # check agrees everywhere (Debian 12 and 13 both carry clang-format 19.1.7)
  clang "$clang_runtime" clang-format-19 libgtest-dev libgmock-dev googletest
  # translations: lupdate and lrelease
  qt6-l10n-tools
  # run time
  qt6-qpa-plugins libqt6network6 "$ssl_library" ca-certificates fonts-liberation2 fonts-dejavu-core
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
esac

# What an installed package provides under another name counts as installed, as apt counts it.
provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null \
  | awk -F'|' '$1 ~ /^ii/ { n = split($2, names, /, */); for (i = 1; i <= n; i++) { sub(/ .*/, "", names[i]); print names[i] } }' \
  | tr '\n' ' ') "
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" && continue
  [[ "$provided" == *" $package "* ]] && continue
  missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

mariadb_active() {
  command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet mariadb 2>/dev/null
}
# Whether a MariaDB server ran before this call: if so, whoever started it owns it.
mariadb_was_active=no
mariadb_active && mariadb_was_active=yes

echo "install-deps: installing ${missing[*]}"
update_lists
$SUDO apt-get "${apt_options[@]}" install -y -q --no-install-recommends "${missing[@]}"

# Debian starts the packaged MariaDB server on install; the tests and the sandbox start private ones,
# so the one this call started is stopped again.
if [ "$mariadb_was_active" = no ] && [[ " ${missing[*]} " == *" mariadb-server "* ]] && mariadb_active; then
  echo "install-deps: stopping the MariaDB server this installation started"
  $SUDO systemctl stop mariadb || true
fi
