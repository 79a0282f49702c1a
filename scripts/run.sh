#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system's main job on the bundled default: the
# test ROM with the demo program (tests/guest/app) as BIOS, booted by "quarn -nogui" with the
# stand-in plugins (under xvfb-run when there is no display). Prints the guest's log lines and
# where the stand-in GS wrote its snapshot of the picture the guest sent through GIF PATH3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# A build folder copied or moved with the checkout has a cache that names the old tree: the
# folder is configured afresh (ccache keeps the rebuild short).
cache=$root/build/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$cache"; then
  echo "build/ was configured for another tree: configuring it afresh for $root"
  rm -rf "$root/build/CMakeCache.txt" "$root/build/CMakeFiles"
fi
cmake -S "$root" -B "$root/build" -G Ninja
# Half the cores: the desktop the user works on stays responsive.
jobs=$(( $(nproc) / 2 ))
cmake --build "$root/build" -j "$(( jobs > 0 ? jobs : 1 ))" --target quarn test-rom-demo GSstandin PADstandin SPU2standin \
  CDVDstandin USBstandin FWstandin DEV9standin
session=$root/build/run
launcher=()
if [ -z "${DISPLAY:-}" ]; then launcher=(xvfb-run -a); fi
status=0
"${launcher[@]}" "$root/scripts/quarn-session.sh" "$root/build" "$root/build/tests/guest/rom/quarn-demo.rom" "$session" \
  || status=$?
echo "quarn exited with status $status; log: $session/logs/emuLog.txt"
echo "Guest log lines:"
grep -a "Quarn demo" "$session/logs/emuLog.txt" || echo "  (none)"
if [ -s "$session/snaps/demo.png" ]; then
  echo "The stand-in GS wrote its snapshot to $session/snaps/demo.png"
else
  echo "No snapshot was written."
  exit 1
fi
exit "$status"
