#!/usr/bin/env bash
# Tries the program on a sandbox: installs what is needed, builds it, starts a private ERP database with a
# handful of customers and a local mail catcher, tries the settings with --check, runs the program against
# them, prints what it did and its run log, and stops every server it started. Run it twice: the second run
# sends nothing twice.
#   ./scripts/try.sh [--reset] [--timeout SECONDS] [--oauth]
# --reset starts again from fresh customers; the sandbox's state is kept in sandbox-state/.
# --oauth logs in to the mail catcher with OAuth 2.0: a local authorization server, --sign-in first.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "Checking the Debian packages it needs (scripts/install-deps.sh)..."
./scripts/install-deps.sh

log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "Configuring the build (release preset, build/release)..."
if ! cmake --preset release -DREMETRON_BUILD_TESTS=OFF -DREMETRON_BUILD_BENCH=OFF >"$log" 2>&1; then
  cat "$log"
  exit 1
fi

# Ninja's "[done/total]" lines become one progress line (or a line per tenth when not on a terminal); the
# compiler's own output is kept for a failure: a failed build must not go on with an old program.
echo "Building the program (a minute or two the first time)..."
set +e
cmake --build --preset release -j "$(nproc)" --target remetron 2>&1 | tee "$log" | {
  shown=-1
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      done_=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      percent=$((100 * done_ / total))
      if [ -t 1 ]; then
        printf '\r  %3d%%  %d of %d steps' "$percent" "$done_" "$total"
      elif [ $((percent / 10)) -gt "$shown" ]; then
        shown=$((percent / 10))
        printf '  %3d%%  %d of %d steps\n' "$percent" "$done_" "$total"
      fi
    fi
  done
  if [ -t 1 ]; then printf '\n'; fi
}
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  cat "$log"
  exit 1
fi
echo "  built build/release/src/app/remetron"

rm -f "$log"
trap - EXIT
exec /usr/bin/python3 scripts/sandbox.py --program build/release/src/app/remetron "$@"
