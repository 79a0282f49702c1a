#!/usr/bin/env bash
# Compares machine-bench of two build folders in ways that hold on a loaded host:
#  - counts: under callgrind, the core thread's host instructions per vsync for each ROM under the
#    interpreters (the counted window of machine-bench), the same whatever else the host runs;
#  - times: old and new run in turn, ROUNDS times, in ABBA order, both pinned to the same cores,
#    each ROM and provider set a run of its own; the core thread's CPU time per vsync (with the
#    VU1 thread's where it runs) and the wall-clock vsyncs per second, as medians with their range,
#    and the least CPU time per vsync of any round.
# Everything goes into one temporary folder, removed at the end (KEEP=1 keeps it and says where).
#   scripts/compare-machine-bench.sh OLD_BUILD NEW_BUILD [ROM or provider set name...]
# Settings (environment): ROUNDS (5), CPUS (the last three cores, a taskset list), VSYNCS_INTERP
# (60), VSYNCS_REC (600, the demo five times that), COUNT (1: count; 0: skip), COUNT_VSYNCS (4),
# TIMES (1: time; 0: skip).
# A build folder is a configured tree with the machine-bench target built (bench/machine-bench);
# both should run the same bench/MachineBench.cpp (copied, with its bench/CMakeLists.txt lines,
# into an older tree), so only the machine differs.
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
for build in "$old" "$new"; do
  if [ ! -x "$build/bench/machine-bench" ]; then
    echo "compare-machine-bench: $build/bench/machine-bench is missing (build the machine-bench target)" >&2
    exit 2
  fi
done

rounds=${ROUNDS:-5}
cores=$(nproc)
cpus=${CPUS:-$(( cores > 3 ? cores - 3 : 0 ))-$(( cores - 1 ))}
vsyncsInterp=${VSYNCS_INTERP:-60}
vsyncsRec=${VSYNCS_REC:-600}
count=${COUNT:-1}
countVsyncs=${COUNT_VSYNCS:-4}
times=${TIMES:-1}

roms=("demo" "VU1 picture" "CDVD reads")
sets=("interpreters" "recompilers, microVU" "recompilers, superVU" "recompilers, microVU1 on the VU1 thread")
# Names given choose ROMs, and provider sets when any names one (as machine-bench's do).
if [ $# -gt 0 ]; then
  chosenRoms=() chosenSets=()
  for name in "$@"; do
    for r in "${roms[@]}"; do [ "$name" = "$r" ] && chosenRoms+=("$r"); done
    for s in "${sets[@]}"; do [ "$name" = "$s" ] && chosenSets+=("$s"); done
  done
  [ ${#chosenRoms[@]} -gt 0 ] && roms=("${chosenRoms[@]}")
  [ ${#chosenSets[@]} -gt 0 ] && sets=("${chosenSets[@]}")
fi

work=$(mktemp -d /tmp/compare-machine-bench-XXXXXX)
cleanup() {
  if [ "${KEEP:-0}" = 1 ]; then echo "compare-machine-bench: runs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
results=$work/results.tsv
: > "$results"

vsyncsFor() {  # ROM, set
  if [ "$2" = interpreters ]; then echo "$vsyncsInterp"
  elif [ "$1" = demo ]; then echo $(( vsyncsRec * 5 ))
  else echo "$vsyncsRec"; fi
}
slug() { echo "$1" | tr -c 'A-Za-z0-9\n' '_'; }

echo "compare-machine-bench: old $old, new $new"
echo "  $rounds rounds on cores $cpus; $vsyncsInterp vsyncs per window under the interpreters, $vsyncsRec under the recompilers (demo $(( vsyncsRec * 5 )))"

# --- Counts: deterministic host instructions of the core thread per vsync (interpreters) ---
if [ "$count" = 1 ] && command -v valgrind > /dev/null && printf '%s\n' "${sets[@]}" | grep -qx interpreters; then
  echo "Counting under callgrind ($countVsyncs vsyncs per ROM; runs in parallel on cores $cpus)..."
  pids=()
  for which in old new; do
    build=$old; [ $which = new ] && build=$new
    for rom in "${roms[@]}"; do
      tag=count-$which-$(slug "$rom")
      ( cd "$work" && taskset -c "$cpus" valgrind --tool=callgrind --smc-check=all --separate-threads=yes \
          --callgrind-out-file="$work/$tag.cg" "$build/bench/machine-bench" "$countVsyncs" "$rom" interpreters \
          > "$work/$tag.log" 2>&1 || echo "exit status $?" >> "$work/$tag.log" ) &
      pids+=($!)
    done
  done
  wait "${pids[@]}"
  for which in old new; do
    for rom in "${roms[@]}"; do
      tag=count-$which-$(slug "$rom")
      # The counted window is the one dump the core thread writes (part 1); its summary line is
      # the window's host instructions.
      dump=$(ls "$work/$tag.cg"*.1-* 2> /dev/null | head -1 || true)
      ir=""
      [ -n "$dump" ] && ir=$(awk '/^summary:/ {print $2; exit}' "$dump")
      if [ -z "$ir" ]; then
        echo "  $which $rom: no counted window (see $tag.log)"; KEEP=1
        continue
      fi
      printf 'count\t%s\t%s\tinterpreters\t%s\n' "$which" "$rom" "$(( ir / countVsyncs ))" >> "$results"
    done
  done
fi

# --- Times: alternating runs pinned to the same cores ---
runOnce() {  # which, rom, set, round
  local build=$old
  [ "$1" = new ] && build=$new
  local v
  v=$(vsyncsFor "$2" "$3")
  local log
  log=$work/time-$1-$(slug "$2")-$(slug "$3")-$4.log
  ( cd "$work" && taskset -c "$cpus" "$build/bench/machine-bench" "$v" "$2" "$3" > "$log" 2>&1 ) || true
  # "  <set> R vsyncs/s, ..." then "    CPU time over S s: NAME T s, ..., other threads T s".
  awk -v which="$1" -v rom="$2" -v set="$3" '
    /vsyncs\/s,/ { for (i = 1; i <= NF; i++) if ($i == "vsyncs/s,") rate = $(i - 1) }
    /CPU time over/ {
      seconds = $4; core = 0; vu = 0
      line = $0; sub(/^.*: /, "", line); n = split(line, parts, ",")
      for (i = 1; i <= n; i++) {
        p = parts[i]; gsub(/^ +| s$/, "", p)
        if (p ~ /^EE Core /) { sub(/^EE Core /, "", p); core = p }
        if (p ~ /^MTVU /) { sub(/^MTVU /, "", p); vu = p }
      }
      ran = rate * seconds
      if (ran > 0) printf "time\t%s\t%s\t%s\t%.4f\t%.5f\t%.5f\n", which, rom, set, rate, 1000 * core / ran, 1000 * (core + vu) / ran
    }' "$log" >> "$results"
}

if [ "$times" = 1 ]; then
  echo "Timing..."
  for (( round = 1; round <= rounds; round++ )); do
    order=(old new)
    [ $(( round % 2 )) = 0 ] && order=(new old)
    for rom in "${roms[@]}"; do
      for set in "${sets[@]}"; do
        for which in "${order[@]}"; do runOnce "$which" "$rom" "$set" "$round"; done
      done
    done
    echo "  round $round of $rounds done"
  done
fi

python3 - "$results" << 'EOF'
import statistics, sys
counts, times = {}, {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    if f[0] == "count":
        counts[(f[2], f[3], f[1])] = int(f[4])
    else:
        times.setdefault((f[2], f[3], f[1]), []).append((float(f[4]), float(f[5]), float(f[6])))

def spread(values):
    m = statistics.median(values)
    lo, hi = min(values), max(values)
    return m, (hi - lo) / m * 100 if m else 0.0

if counts:
    print("\nHost instructions of the core thread per vsync (callgrind, deterministic):")
    print(f"  {'ROM, providers':44} {'old':>14} {'new':>14} {'new/old':>8}")
    for rom, set_ in sorted({(k[0], k[1]) for k in counts}):
        o, n = counts.get((rom, set_, "old")), counts.get((rom, set_, "new"))
        ratio = f"{n / o:8.4f}" if o and n else "       -"
        print(f"  {rom + ', ' + set_:44} {o or 0:14,d} {n or 0:14,d} {ratio}")
if times:
    print("\nMedians over the rounds, each with its spread (largest less smallest, as % of the median); CPU ms")
    print("per vsync: the core thread, and the core and VU1 threads together; lower is faster. The best")
    print("column is the least core and VU1 CPU time of any round: what other load on the host adds only")
    print("ever lengthens a run, so on a busy host it is the steadier figure.")
    print(f"  {'ROM, providers':58} {'':4} {'vsyncs/s':>16} {'core ms/vsync':>18} {'core+VU1 ms/vsync':>18} {'best':>8}")
    for rom, set_ in sorted({(k[0], k[1]) for k in times}, key=lambda k: (k[0], k[1])):
        row, best = {}, {}
        for which in ("old", "new"):
            runs = times.get((rom, set_, which), [])
            if not runs:
                continue
            row[which] = [spread([r[i] for r in runs]) for i in range(3)]
            best[which] = min(r[2] for r in runs)
            (rate, rs), (core, cs), (both, bs) = row[which]
            print(f"  {rom + ', ' + set_:58} {which:4} {rate:9.1f} {rs:5.1f}% {core:10.4f} {cs:5.1f}% {both:10.4f} {bs:5.1f}% {best[which]:8.4f}")
        if "old" in row and "new" in row:
            o, n = row["old"], row["new"]
            print(f"  {'':58} {'new/old':7} {n[0][0] / o[0][0]:10.3f} {n[1][0] / o[1][0]:16.3f} {n[2][0] / o[2][0]:18.3f}"
                  f" {best['new'] / best['old']:15.3f}")
EOF
