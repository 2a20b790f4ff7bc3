#!/usr/bin/env bash
# Builds the Debian package from this build folder and holds it to lintian, info tags included: the
# only tag allowed is the overridden dir-or-file-in-opt (the program belongs in the ERP's folder).
# Also validates the AppStream metainfo. Exits 77 (skipped) where lintian or appstreamcli is missing.
#
#   lintian_test.sh <build> <build type> <source>
set -euo pipefail
build=$1 type=$2 source=$3
if ! command -v lintian >/dev/null || ! command -v appstreamcli >/dev/null || ! command -v cpack >/dev/null; then
  echo "skipped: needs lintian, appstreamcli and cpack"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && timeout 300 cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) \
  || { cat "$scratch/cpack.log" >&2; echo "cpack failed" >&2; exit 1; }
deb=$(ls "$scratch"/remetron_*.deb)

failures=0
# fortify: glibc fortifies a call only where the compiler knows the buffer's size, and none of the
# program's calls has one, so lintian finds no fortified function although the flags are on (an
# unoptimised build has them off by design).
report=$(timeout 120 lintian --display-info --show-overrides --suppress-tags hardening-no-fortify-functions \
  "$deb" 2>&1 | grep -v '^running with root privileges' || true)
unexpected=$(grep -E '^[EWIXP]:' <<<"$report" || true)
# lintian spell-checks every run of printable bytes in the program, and the translations are
# embedded compressed, so a change to any text can turn up a "word" in that noise (CAHr for Char).
# A misspelling that is ours is in our sources; a flagged word found nowhere in them is let pass.
noise=""
while IFS= read -r line; do
  word=$(awk '{print $4}' <<<"$line")
  if [ -n "$word" ] && ! grep -rqiwF -- "$word" "$source/src" "$source/translations" "$source/packaging"; then
    noise+="$line"$'\n'
  fi
done < <(grep -E '^I: remetron: spelling-error-in-binary ' <<<"$unexpected" || true)
if [ -n "$noise" ]; then
  echo "ok: spelling hits in binary data, in no text of ours: $(tr '\n' ' ' <<<"$noise")"
  unexpected=$(grep -vxF -f <(printf '%s' "$noise") <<<"$unexpected" || true)
fi
if [ -n "$unexpected" ]; then
  echo "FAIL: lintian: $unexpected" >&2; failures=$((failures + 1))
else
  echo "ok: lintian reports nothing but the override"
fi
grep -q '^O: remetron: dir-or-file-in-opt' <<<"$report" && echo "ok: the override is used" \
  || { echo "FAIL: the dir-or-file-in-opt override is not used" >&2; failures=$((failures + 1)); }
if [ "$type" != Debug ]; then
  flags=$(grep -o -- '-D_FORTIFY_SOURCE=[0-9]' "$build/compile_commands.json" | sort -u || true)
  [ -n "$flags" ] && echo "ok: built with $flags" \
    || { echo "FAIL: an optimised build without _FORTIFY_SOURCE" >&2; failures=$((failures + 1)); }
fi

# The office installs the package alone: each package it depends on named once, none for building
# or testing.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g')
duplicates=$(sort <<<"$depends" | uniq -d)
[ -z "$duplicates" ] && echo "ok: no package named twice in Depends" \
  || { echo "FAIL: named twice in Depends: $duplicates" >&2; failures=$((failures + 1)); }
build_only=$(grep -xE 'mariadb-server|lintian|cmake|g\+\+|xvfb|python3-aiosmtpd|qt6-base-dev|libmariadb-dev' <<<"$depends" || true)
[ -z "$build_only" ] && echo "ok: Depends holds only what the program runs with" \
  || { echo "FAIL: build or test packages in Depends: $build_only" >&2; failures=$((failures + 1)); }
grep -q -- '-fcf-protection' "$build/compile_commands.json" && echo "ok: built with -fcf-protection" \
  || { echo "FAIL: built without -fcf-protection" >&2; failures=$((failures + 1)); }

mkdir "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root"
for metainfo in "$scratch"/root/usr/share/metainfo/*.xml; do
  if appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1; then
    echo "ok: appstreamcli validate $(basename "$metainfo")"
  else
    cat "$scratch/appstream.log" >&2; echo "FAIL: appstreamcli validate" >&2; failures=$((failures + 1))
  fi
done
file -L "$scratch/root/opt/erp/remetron" | grep -q ', stripped' && echo "ok: the program is stripped" \
  || { echo "FAIL: the program is not stripped" >&2; failures=$((failures + 1)); }
readelf -d "$scratch/root/opt/erp/remetron" | grep -q 'BIND_NOW\|FLAGS.*NOW' && echo "ok: bindnow" \
  || { echo "FAIL: no bindnow" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "all checks passed"
