#!/usr/bin/env bash
# One "quarn -nogui" session on a ROM as BIOS with the stand-in plugins, in a folder made for it:
#   quarn-session.sh BUILD_DIR ROM SESSION_DIR [extra quarn options...]
# QUARN_SESSION_BOOT replaces the boot option ("-nodisc"; set it empty to boot nothing or a disc);
# QUARN_SESSION_GS names another GS plugin file.
# Writes the settings (SESSION_DIR/inis/Quarn_ui.ini) and a user-mode file under SESSION_DIR/home
# (no first-time wizard), boots the ROM with the empty drive, waits until the stand-in GS has
# written its snapshot (SESSION_DIR/snaps/demo.png, at its 60th vsync), then asks quarn to exit
# (SIGTERM takes the normal exit path) and returns its exit status. Needs a display (xvfb-run).
# With QUARN_SESSION_PROBE set it also prints the milliseconds from the start to the core thread's
# first run ("EE Core" exists) and to the snapshot, and quarn's resident memory once the machine
# has been running idle (the demo spins) for a second.
set -euo pipefail
build=$(cd "$1" && pwd)
rom=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
session=$3
shift 3
rm -rf "$session"
mkdir -p "$session/home" "$session/inis" "$session/logs" "$session/snaps" "$session/sstates" "$session/memcards"
session=$(cd "$session" && pwd)

# User mode without the wizard: the per-user configuration file of the toolkit.
printf 'RunWizard=0\n' > "$session/home/.Quarn"

cat > "$session/inis/Quarn_ui.ini" <<INI
[Folders]
UseDefaultBios=disabled
UseDefaultSnapshots=disabled
UseDefaultSavestates=disabled
UseDefaultMemoryCards=disabled
UseDefaultLogs=disabled
UseDefaultPluginsFolder=disabled
Bios=$(dirname "$rom")
Snapshots=$session/snaps
Savestates=$session/sstates
MemoryCards=$session/memcards
Logs=$session/logs
PluginsFolder=$build/plugins
[Filenames]
GS=${QUARN_SESSION_GS:-GSstandin.so}
PAD=PADstandin.so
SPU2=SPU2standin.so
CDVD=CDVDstandin.so
USB=USBstandin.so
FW=FWstandin.so
DEV9=DEV9standin.so
BIOS=$(basename "$rom")
INI

snapshot=$session/snaps/demo.png
HOME=$session/home XDG_CONFIG_HOME=$session/home QUARN_STANDIN_GS_SNAPSHOT=$snapshot \
  "$build/quarn" -nogui ${QUARN_SESSION_BOOT--nodisc} -cfgpath "$session/inis" "$@" \
  >"$session/stdout.txt" 2>"$session/stderr.txt" &
pid=$!
start=$(date +%s%N)
running=""
for _ in $(seq 1 3000); do
  if [ -z "$running" ] && grep -qs "^EE Core" /proc/"$pid"/task/*/comm; then
    running=$(( ($(date +%s%N) - start) / 1000000 ))
  fi
  [ -s "$snapshot" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.02
done
if [ -n "${QUARN_SESSION_PROBE:-}" ]; then
  echo "start-up to a running machine: ${running:-?} ms"
  echo "start-up to the snapshot (60 vsyncs): $(( ($(date +%s%N) - start) / 1000000 )) ms"
  sleep 1
  echo "idle running machine, resident memory: $(awk '/^VmRSS/ {print $2, $3}' /proc/"$pid"/status)"
fi
sleep 0.2
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
exit "$status"
