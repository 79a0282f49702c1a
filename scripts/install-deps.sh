#!/usr/bin/env bash
# Installs what the build, the tests and the guest tools need on Debian 12 (run as root).
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  g++-12-multilib cmake ninja-build file
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  libwxgtk3.2-dev:i386 zlib1g-dev:i386 libpng-dev:i386 libjpeg-dev:i386
  libgtest-dev:i386 libgmock-dev:i386
  xvfb xauth openbox valgrind libc6-dbg:i386
  genisoimage clang libclang-rt-14-dev
  qemu-user zip unzip python3 ffmpeg
  gettext locales libx11-dev:i386 libxi-dev:i386
  librsvg2-common:i386 x11-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run this script as root)" >&2
  exit 1
fi

dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
