#!/bin/sh
# quarn-rom with a FIFO as input exits with a message at once; a build whose output cannot be
# written (its folder is read-only) fails and leaves the previous image untouched.
# Arguments: the quarn-rom program, a ROM image to take reset code from, a scratch folder.
set -u
rom=$1 image=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir" || exit 1
fail() { echo "FAIL: $*"; chmod u+w "$dir" 2>/dev/null; exit 1; }

mkfifo "$dir/fifo" || exit 1
out=$(timeout 5 "$rom" --list "$dir/fifo" 2>&1); status=$?
[ $status -eq 1 ] || fail "FIFO list: status $status ($out)"
echo "$out" | grep -q "is not a regular file" || fail "FIFO list message: $out"

head -c 16 "$image" > "$dir/reset.bin"
"$rom" --reset "$dir/reset.bin" --version 0100XD20261221 --output "$dir/old.rom" || fail "first build"
cp "$dir/old.rom" "$dir/expected.rom"
chmod a-w "$dir"
if [ "$(id -u)" != 0 ]; then
	"$rom" --reset "$dir/reset.bin" --version 0200XD20261221 --output "$dir/old.rom" 2>/dev/null && fail "write into a read-only folder succeeded"
	cmp -s "$dir/old.rom" "$dir/expected.rom" || fail "the previous image changed"
fi
chmod u+w "$dir"
ls "$dir" | grep -q '\.rom\.' && fail "a temporary file was left"
echo PASS
