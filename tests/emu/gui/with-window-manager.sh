#!/usr/bin/env bash
# Runs a test program on the X display with a small window manager (openbox) managing it, so
# that windows are placed and decorated as on a desktop; without openbox the program runs alone.
set -u
wm=""
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
fi
"$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null
exit "$status"
