#!/usr/bin/env bash
# The package's maintainer scripts, as configured by this build, run on a scratch root in the order
# dpkg runs them (preinst install, files unpacked, postinst configure, files removed, postrm purge):
# a purge removes the ERP.INI made from the sample only while it is unchanged, keeps an edited one and
# says so, and gives the folder back its mode from before the package. Exits 77 (skipped) unless root,
# as dpkg runs them.
#
#   maintainer_scripts_test.sh <build> <install-dir> <source>
set -euo pipefail
build=$1 dir=$2 source=$3
[ "$(id -u)" -eq 0 ] || { echo "skipped: the scripts run as root"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

# case <name> <folder before: none|mode> <edit ERP.INI: yes|no>
run_case() {
  local name=$1 before=$2 edit=$3
  local root=$scratch/$name
  mkdir -p "$root/scripts"
  for script in preinst postinst postrm; do
    sed -e "s#/var/lib/remetron#$root/var/lib/remetron#g" -e "s#$dir#$root$dir#g" \
      "$build/packaging/debian/$script" >"$root/scripts/$script"
  done
  if [ "$before" != none ]; then
    mkdir -p "$root$dir" && chmod "$before" "$root$dir" && echo erp >"$root$dir/erp.exe"
  fi
  sh "$root/scripts/preinst" install >"$root/out" 2>&1
  mkdir -p "$root$dir" && cp "$source/packaging/ERP.INI.sample" "$root$dir/ERP.INI.sample" && touch "$root$dir/remetron"
  sh "$root/scripts/postinst" configure >>"$root/out" 2>&1
  # The administrator hands the folder to the program's account.
  chmod 1775 "$root$dir"
  [ "$edit" = yes ] && printf 'SENHAEMAIL=segredo\r\n' >>"$root$dir/ERP.INI"
  rm -f "$root$dir/ERP.INI.sample" "$root$dir/remetron"
  sh "$root/scripts/postrm" purge >>"$root/out" 2>&1
  local out
  out=$(cat "$root/out")
  if [ "$edit" = yes ]; then
    check "$name: an edited ERP.INI is kept" test -f "$root$dir/ERP.INI"
    check "$name: the purge says it keeps it" grep -q "keeping $root$dir/ERP.INI" <<<"$out"
  else
    check "$name: the unchanged sample copy is removed" test ! -e "$root$dir/ERP.INI"
  fi
  if [ "$before" = none ] && [ "$edit" = no ]; then
    check "$name: the folder it made, now empty, is removed" test ! -e "$root$dir"
  elif [ "$before" = none ]; then
    check "$name: the folder is back to mode 755" test "$(stat -c %a "$root$dir")" = 755
  else
    check "$name: the folder has its mode from before" test "$(stat -c %a "$root$dir")" = "$before"
    check "$name: the ERP's own file stays" test -f "$root$dir/erp.exe"
  fi
  check "$name: the purge says what stays per user and in the database" grep -q "database login" <<<"$out"
  check "$name: the package's own notes are gone" test ! -e "$root/var/lib/remetron"
}

run_case folder_made_by_the_package_sample_unchanged none no
run_case folder_made_by_the_package_settings_edited none yes
run_case erp_folder_from_before_settings_edited 750 yes
run_case erp_folder_from_before_sample_unchanged 2755 no

[ "$failures" -eq 0 ] || exit 1
echo "all checks passed"
