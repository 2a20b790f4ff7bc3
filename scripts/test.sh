#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the warnings-as-errors build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, and the
# formatting check.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
# Each part says when it started: CI's log shows where the time goes.
part() { echo "== $* (at $((($(date +%s) - started) / 60)) min $((($(date +%s) - started) % 60)) s)"; }

part "packages"
./scripts/install-deps.sh

jobs=$(nproc)

part "dev: build and test"
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

part "asan: the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

part "format"
cmake --build --preset dev --target format-check

part "fuzz"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} ./scripts/fuzz.sh
part "all passed"
