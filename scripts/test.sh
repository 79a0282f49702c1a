#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs every test.
# Afterwards `ctest --test-dir build -L AREA` reruns one area.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# Warnings fail this build (users' builds only show them).
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$root/build" -j "$(nproc)"
cd "$root/build"
# A test that fails only under the full parallel load (thread timing) gets up to two more runs.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:3
