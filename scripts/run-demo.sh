#!/usr/bin/env bash
# The teller demo in a browser with one command: installs what is missing,
# builds what is missing, starts the terminal simulator, the bridge service and
# a static file server for web/, all on loopback, prints the page's address
# (and opens it when a desktop is there), and stops everything on Ctrl-C.
#
#   bash scripts/run-demo.sh [--no-open] [--bin-dir DIR] [--http-port N] [--ws-port N]
#
#   --no-open      print the address only (also when KVQ_DEMO_NO_OPEN=1)
#   --bin-dir DIR  take the programs from DIR; nothing is installed or built
#   --http-port N  serve the page on port N (default: a free port)
#   --ws-port N    the service's WebSocket port (default: a free port)
set -euo pipefail
cd "$(dirname "$0")/.."

open_page=1
[ "${KVQ_DEMO_NO_OPEN:-0}" = "1" ] && open_page=0
bin_dir=""
http_port=0
ws_port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-open) open_page=0 ;;
    --bin-dir) bin_dir=$2; shift ;;
    --http-port) http_port=$2; shift ;;
    --ws-port) ws_port=$2; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$bin_dir" ]; then
  bash scripts/setup-deps.sh
  [ -f build/build.ninja ] || cmake --preset default >/dev/null
  cmake --build --preset default --target kvq-terminal-sim MZRTQLNVService KevaroDemo
  bin_dir=build/bin
fi
bin_dir=$(cd "$bin_dir" && pwd)

WORK=$(mktemp -d -t kvq-demo.XXXXXX)
pids=()
stopping=0
cleanup() {
  [ "$stopping" = 1 ] && return
  stopping=1
  trap - INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'echo; echo "run-demo: stopping"; exit 0' INT TERM

# Waits until FILE holds a line matching the extended regex PATTERN and
# prints the match; fails when the program that writes FILE (PID) ends first.
wait_for_line() {
  local file=$1 pattern=$2 pid=$3
  for _ in $(seq 1 300); do
    if grep -Eo "$pattern" "$file" 2>/dev/null | head -n 1 | grep .; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "run-demo: no \"$pattern\" from the program writing $file:" >&2
  cat "$file" >&2 || true
  return 1
}

# The terminal is on the simulated USB bus as well: its cameras speak over USB
# whatever the link.
mkdir -p "$WORK/hid"
"$bin_dir/kvq-terminal-sim" --tcp 127.0.0.1:0 --hid-dir "$WORK/hid" --customer-delay 1500 \
  >"$WORK/sim.out" 2>"$WORK/simulator.log" </dev/null &
pids+=($!)
sim_port=$(wait_for_line "$WORK/sim.out" 'ready tcp=[0-9]+' "${pids[-1]}" | cut -d= -f2)

# The service's module directory: config.ini (the link to the simulator over
# TCP, the WebSocket port) and the service's and library's logs.
mkdir -p "$WORK/service" "$WORK/public"
printf '[电脑与设备通信模式]\r\nMode=1\r\n[网络版]\r\nip=127.0.0.1\r\nport=%s\r\n' "$sim_port" \
  | iconv -f UTF-8 -t GBK >"$WORK/service/config.ini"
KVQ_MODULE_DIR="$WORK/service" KVQ_PUBLIC_DIR="$WORK/public" KVQ_HID_SIM_DIR="$WORK/hid" \
  "$bin_dir/MZRTQLNVService" --foreground --port "$ws_port" >"$WORK/service.out" 2>&1 </dev/null &
pids+=($!)
ws_port=$(wait_for_line "$WORK/service.out" 'listening on [0-9.]+:[0-9]+' "${pids[-1]}" | sed 's/.*://')

/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory web "$http_port" \
  >"$WORK/http.out" 2>&1 </dev/null &
pids+=($!)
http_port=$(wait_for_line "$WORK/http.out" 'port [0-9]+' "${pids[-1]}" | cut -d' ' -f2)

page="http://127.0.0.1:$http_port/demo.html?ws=ws://127.0.0.1:$ws_port"
echo "run-demo: terminal simulator on 127.0.0.1:$sim_port, service on ws://127.0.0.1:$ws_port"
echo "run-demo: logs in $WORK (service/KevaroDemo.log, simulator.log)"
echo "run-demo: page $page"
if [ "$open_page" = 1 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } \
   && command -v xdg-open >/dev/null 2>&1; then
  (xdg-open "$page" >/dev/null 2>&1 </dev/null || echo "run-demo: open the address above in a browser") &
fi
echo "run-demo: press Ctrl-C to stop"

# Runs until Ctrl-C (the trap stops everything), or until one of the
# programs ends on its own.
wait -n "${pids[@]}" || true
echo "run-demo: a program ended on its own; stopping" >&2
exit 1
