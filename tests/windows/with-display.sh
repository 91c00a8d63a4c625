#!/bin/sh
# Runs a test program with the GTK backend against a virtual X server of its
# own. Exits 77 (skipped) only when no X server can start on this machine.
command -v xvfb-run >/dev/null 2>&1 || exit 77
xvfb-run -a true >/dev/null 2>&1 || exit 77
unset KVQ_UI WAYLAND_DISPLAY
# No accessibility bus on a test server.
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
