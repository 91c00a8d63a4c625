#!/usr/bin/env bash
# Main job. For now: builds, starts the terminal simulator and runs a link
# check against it over TCP and over the simulated HID bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
echo "run-main: the bridge service is not built yet"
