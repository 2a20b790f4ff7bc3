#!/usr/bin/env bash
# The end-to-end benchmark in one command: builds the program (release preset, as ./scripts/try.sh does)
# and runs bench/e2e_bench.py with N due customers (default 1000) and its options (--rounds R,
# --system-store). Not a test: it prints figures and
# whether they meet their targets (exit status 1 when one is missed).
#   bench/e2e.sh [N] [--rounds R] [--system-store]
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset release -DREMETRON_BUILD_TESTS=OFF -DREMETRON_BUILD_BENCH=OFF >/dev/null
# Quiet unless it fails: a failed build must not go on with an old program.
if ! log=$(cmake --build --preset release -j "$(nproc)" --target remetron 2>&1); then
  printf '%s\n' "$log"
  exit 1
fi

exec /usr/bin/python3 bench/e2e_bench.py "$@"
