#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system's main job on the bundled default.
# For now: builds the bundled test ROM and prints its ROM directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" -j "$(nproc)" --target quarn-rom test-rom
"$root/build/tools/quarn-rom" --list "$root/build/tests/guest/rom/quarn-test.rom"
