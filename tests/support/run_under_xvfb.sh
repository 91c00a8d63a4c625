#!/bin/sh
# Runs a command under a virtual X server of its own. Exit 77 (skipped) only
# when no X server can be started here.
screen="-screen 0 1366x900x24"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
  echo "xvfb-run or xauth is not installed: skipped"
  exit 77
fi
if ! xvfb-run -a -s "$screen" /bin/true; then
  echo "no X server could be started: skipped"
  exit 77
fi
exec xvfb-run -a -s "$screen" "$@"
