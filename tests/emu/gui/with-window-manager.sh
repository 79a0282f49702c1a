#!/usr/bin/env bash
# Runs a test program on the X display with a small window manager (openbox) managing it, so
# that windows are placed and decorated as on a desktop; without openbox the program runs alone.
set -u
wm=""
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # A window mapped before openbox manages the screen is decorated late, changing its size:
  # wait until openbox has announced itself on the root window (up to 20 s under load).
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
fi
"$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null
exit "$status"
