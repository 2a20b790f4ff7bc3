#!/usr/bin/env bash
# Tries the program on a sandbox: installs what is needed, builds it, starts a private ERP database with a
# handful of customers and a local mail catcher, runs the program against them, prints what it did, and
# stops every server it started. Run it twice: the second run sends nothing twice.
#   ./scripts/try.sh [--reset] [--timeout SECONDS]
# --reset starts again from fresh customers; the sandbox's state is kept in sandbox-state/.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

echo "Building the program (release preset, build/release)..."
cmake --preset release -DREMETRON_BUILD_TESTS=OFF -DREMETRON_BUILD_BENCH=OFF >/dev/null
# Quiet unless it fails: a failed build must not go on with an old program.
if ! log=$(cmake --build --preset release -j "$(nproc)" --target remetron 2>&1); then
  printf '%s\n' "$log"
  exit 1
fi

exec /usr/bin/python3 scripts/sandbox.py --program build/release/src/app/remetron "$@"
