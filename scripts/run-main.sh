#!/usr/bin/env bash
# Main job: installs what is missing, builds, starts the terminal simulator and
# the bridge service, signs a sample form through the service like a web page
# would, and leaves the results in out/main-job/. Stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

BIN=build/bin
OUT=out/main-job
rm -rf "$OUT"
mkdir -p "$OUT/service"
WORK=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# Waits until FILE holds a line matching the extended regex PATTERN; prints it.
wait_for_line() {
  local file=$1 pattern=$2
  for _ in $(seq 1 300); do
    if grep -Eo "$pattern" "$file" 2>/dev/null | head -n 1 | grep .; then return 0; fi
    sleep 0.1
  done
  echo "run-main: timed out waiting for \"$pattern\" in $file" >&2
  return 1
}

echo "run-main: starting the terminal simulator"
"$BIN/kvq-terminal-sim" --tcp 127.0.0.1:0 --customer-delay 1500 \
  >"$WORK/sim.out" 2>"$OUT/simulator.log" &
pids+=($!)
SIM_PORT=$(wait_for_line "$WORK/sim.out" 'ready tcp=[0-9]+' | cut -d= -f2)

# The service's module directory: config.ini (link to the simulator over TCP,
# the WebSocket port), the service log and the device library's log.
SVC_PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[电脑与设备通信模式]\r\nMode=1\r\n[网络版]\r\nip=127.0.0.1\r\nport=%s\r\n[WebSocket后台服务]\r\n端口号=%s\r\n' \
  "$SIM_PORT" "$SVC_PORT" | iconv -f UTF-8 -t GBK >"$OUT/service/config.ini"

echo "run-main: starting MZRTQLNVService (module directory $OUT/service)"
KVQ_MODULE_DIR="$PWD/$OUT/service" KVQ_PUBLIC_DIR="$WORK/public" \
  "$BIN/MZRTQLNVService" --foreground >"$WORK/service.out" 2>&1 &
pids+=($!)
wait_for_line "$WORK/service.out" 'listening on [0-9.]+:[0-9]+' >/dev/null

echo "run-main: simulator on 127.0.0.1:$SIM_PORT, service on ws://127.0.0.1:$SVC_PORT"
/usr/bin/python3 tools/samples/make_sample_pdf.py "$OUT/form.pdf"
/usr/bin/python3 tools/sign_through_service.py --url "ws://127.0.0.1:$SVC_PORT" \
  --pdf "$OUT/form.pdf" --out "$OUT"

echo "run-main: done. In $OUT/:"
echo "  form.pdf         the sample form sent for signing"
echo "  signed.pdf       the signed document"
echo "  signature.png    the signature picture"
echo "  fingerprint.png  the fingerprint picture"
echo "  trajectory.xml   the pen trajectory (written by the service's device library)"
echo "  service/         config.ini, the service log KevaroDemo.log, the library's log"
echo "  simulator.log    what the terminal simulator saw"
