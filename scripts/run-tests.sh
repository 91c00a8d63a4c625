#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Usage: scripts/run-tests.sh [preset]   (default | asan | tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/setup-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# A failing test gets one more run: several suites drive real sockets and
# threads with time-outs, and these machines are shared and noisy. A test that
# fails twice fails the suite; a pass on the second run is still printed.
ctest --preset "$preset" -j2 --repeat until-pass:2
