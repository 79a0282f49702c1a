#!/usr/bin/env bash
# Seed inputs of the disc-image fuzz target, made with genisoimage: a selector byte, then the
# sectors from LSN 16 on (see DiscImageFuzzer.cpp).
set -euo pipefail
genisoimage=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/tree/DATA/SUB" "$work/many"
printf 'BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\n' > "$work/tree/SYSTEM.CNF"
printf 'hello\n' > "$work/tree/DATA/A.TXT"
printf 'x' > "$work/tree/DATA/SUB/DEEP.BIN"
: > "$work/tree/EMPTY.DAT"
for i in $(seq 1000 1059); do printf '%s' "$i" > "$work/many/F$i.BIN"; done
"$genisoimage" -quiet -no-pad -o "$work/a.iso" "$work/tree"
"$genisoimage" -quiet -no-pad -o "$work/b.iso" "$work/many"
mkdir -p "$work/psx" && printf 'BOOT = cdrom:\\SLPS_000.01;1\r\n' > "$work/psx/SYSTEM.CNF"
"$genisoimage" -quiet -no-pad -o "$work/c.iso" "$work/psx"
seed() { # selector image name
  { printf "\\x$(printf %02x "$1")"; dd if="$2" bs=2048 skip=16 status=none; } > "$out/$3"
}
seed 0 "$work/a.iso" plain-ps2
seed 0 "$work/b.iso" plain-large-root
seed 0 "$work/c.iso" plain-ps1
seed 2 "$work/a.iso" raw-2352
seed 4 "$work/a.iso" offset-2048
seed 8 "$work/a.iso" negative-offset-2352
# A block dump of three blocks ("BDV2", block size 2048, 40 blocks, offset 24).
{
  printf '\x0aBDV2\x00\x08\x00\x00\x28\x00\x00\x00\x18\x00\x00\x00'
  for lsn in 16 17 18; do
    printf "\\x$(printf %02x $lsn)\\x00\\x00\\x00"
    dd if="$work/a.iso" bs=2048 skip=$lsn count=1 status=none
  done
} > "$out/block-dump"
