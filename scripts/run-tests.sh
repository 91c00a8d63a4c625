#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Usage: scripts/run-tests.sh [preset]   (default | asan | tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/setup-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# Every test runs once: a test that fails once is a fault to find, not noise.
# Extra arguments go to ctest (for example -L threaded).
shift || true
ctest --preset "$preset" -j2 "$@"
