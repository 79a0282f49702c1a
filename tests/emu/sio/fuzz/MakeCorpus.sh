#!/usr/bin/env bash
# Writes the seed corpus described by corpus.hex (name and hex bytes per line) into a folder.
set -euo pipefail
in=$1 out=$2
mkdir -p "$out"
while read -r name hex; do
  case "$name" in ''|'#'*) continue ;; esac
  printf "$(sed 's/../\\x&/g' <<<"$hex")" > "$out/$name"
done < "$in"
