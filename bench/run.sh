#!/bin/sh
# SPDX-License-Identifier: MIT
# Speed and memory of epgindex on generated schedule files (kept in /tmp,
# never in the repo, reused when present):
#   - time on a file of at least 1 GB against `cat FILE >/dev/null` and
#     `wc -l FILE`, best of 3 each after warming the page cache;
#   - the time the run spends syncing its index files to storage, on its own:
#     a run of epgindex on the large file under `strace -f -T` tracing only
#     fdatasync and fsync (seccomp-bpf, so other calls are not slowed), the
#     durations of those calls summed, median of 3 runs; "n/a" when the
#     program makes no such call. The figure depends on the file system of
#     the bench directory, which is printed with it; the run's wall time
#     above includes it;
#   - peak resident memory on a 10 MB and on the large file;
#   - instructions per input byte (callgrind) on 20 MB files of two shapes:
#     long events (descriptions of a few hundred to a few thousand bytes,
#     about 2.8 KB an event, the large file's shape) and short events (about
#     1.4 KB and 5 to 6 lines an event, descriptions of 300 to 1,000 bytes),
#     where the work per line and per event weighs most.
# Goals: at most 1.5x the time of wc -l (never 2x), under 0.7 instructions
# per byte on both shapes, the same peak memory under 2 MB for both sizes.
#   bench/run.sh [MEGABYTES]   size of the large file, default 1000
#   bench/run.sh clean         removes the generated files
set -eu
cd "$(dirname "$0")/.."
dir=${TMPDIR:-/tmp}/quarn-bench
if [ "${1:-}" = clean ]; then
  rm -rf "$dir"
  exit 0
fi
megabytes=${1:-1000}
build=build/bench

. scripts/quiet.sh
quiet cmake --preset bench
quiet cmake --build --preset bench
epgindex=$PWD/$build/bin/epgindex

mkdir -p "$dir"
large=$dir/schedule-${megabytes}mb.txt
medium=$dir/schedule-20mb.txt
short=$dir/schedule-short-20mb.txt
small=$dir/schedule-10mb.txt
for entry in "$large $megabytes long" "$medium 20 long" "$short 20 short" "$small 10 long"; do
  set -- $entry
  [ -f "$1" ] || "$build/make_schedule" "$1" "$2" 1 "$3"
done
bytes=$(wc -c <"$large")

millis() { echo $(($(date +%s%N) / 1000000)); }
# Best wall time of 3 runs, in milliseconds; $prepare runs before each, untimed.
prepare=true
best() {
  best_ms=""
  for run in 1 2 3; do
    $prepare
    start=$(millis)
    "$@" >/dev/null
    ms=$(($(millis) - start))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
remove_indexes() { rm -f "$large.idxc" "$large.idxe"; }
catfile() { cat "$1" >/dev/null; }

cat "$large" >/dev/null  # warm the page cache
t_cat=$(best catfile "$large")
t_wc=$(best wc -l "$large")
prepare=remove_indexes
t_new=$(best "$epgindex" "$large")
prepare=true
t_replace=$(best "$epgindex" "$large")

rate() { awk "BEGIN { printf \"%8.0f\", $bytes / 1000000 / ($1 / 1000) }"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $t_wc }"; }
echo "Schedule file: $large ($bytes bytes, $(grep -c '^C ' "$large") channels)"
echo "Index files: $(wc -c <"$large.idxc") + $(wc -c <"$large.idxe") bytes"
echo
printf '%-36s %8s %8s %12s\n' "time, best of 3" ms MB/s "x wc -l"
printf '%-36s %8s %8s %12s\n' "cat FILE >/dev/null" "$t_cat" "$(rate "$t_cat")" "$(ratio "$t_cat")"
printf '%-36s %8s %8s %12s\n' "wc -l FILE" "$t_wc" "$(rate "$t_wc")" "1.00"
printf '%-36s %8s %8s %12s\n' "epgindex FILE (no index files yet)" "$t_new" "$(rate "$t_new")" \
  "$(ratio "$t_new")"
printf '%-36s %8s %8s %12s\n' "epgindex FILE (replacing indexes)" "$t_replace" \
  "$(rate "$t_replace")" "$(ratio "$t_replace")"

# Milliseconds that one run spends in fdatasync and fsync, or "none".
sync_millis() {
  log=$dir/sync-trace.log
  strace -f --seccomp-bpf -T -e trace=fdatasync,fsync -o "$log" "$epgindex" "$large" >/dev/null
  awk '/(^|[ \t])(fdatasync|fsync)\(/ && match($0, /<[0-9.]+>$/) {
         calls++; sum += substr($0, RSTART + 1, RLENGTH - 2)
       }
       END { if (calls == 0) print "none"; else printf "%.0f %d\n", sum * 1000, calls }' "$log"
  rm -f "$log"
}
echo
printf '%-36s %8s %8s %12s\n' "syncing the index files" ms calls "of the run"
if ! command -v strace >/dev/null; then
  printf '%-36s %s\n' "epgindex FILE (replacing indexes)" "strace missing (apt-get install strace)"
else
  runs=""
  for run in 1 2 3; do runs="$runs$(sync_millis)
"; done
  if printf '%s' "$runs" | grep -q none; then
    printf '%-36s %8s %8s %12s\n' "epgindex FILE (replacing indexes)" n/a 0 n/a
  else
    median=$(printf '%s' "$runs" | sort -n | sed -n 2p)
    set -- $median
    share=$(awk "BEGIN { printf \"%.1f%%\", 100 * $1 / $t_replace }")
    printf '%-36s %8s %8s %12s\n' "epgindex FILE (replacing indexes)" "$1" "$2" "$share"
    echo "(median of 3 runs: $(printf '%s' "$runs" | awk '{ printf "%s%s", sep, $1; sep = ", " }') ms;" \
      "$(stat -f -c %T "$dir") file system)"
  fi
fi

# Peak resident set in kilobytes.
peak() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  else
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
  fi
}
echo
printf '%-36s %8s\n' "peak resident memory" KB
printf '%-36s %8s\n' "epgindex, 10 MB file" "$(peak "$epgindex" "$small")"
printf '%-36s %8s\n' "epgindex, $megabytes MB file" "$(peak "$epgindex" "$large")"
printf '%-36s %8s\n' "wc -l, $megabytes MB file" "$(peak wc -l "$large")"

echo
if command -v valgrind >/dev/null; then
  echo "instructions per input byte (callgrind)"
  for entry in "long $medium" "short $short"; do
    set -- $entry
    file_bytes=$(wc -c <"$2")
    events=$(grep -c '^E ' "$2")
    lines=$(wc -l <"$2")
    instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$epgindex" "$2" 2>&1 |
      sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    shape=$(awk "BEGIN { printf \"%s events, %.2f KB and %.1f lines an event\", \"$1\",
      $file_bytes / $events / 1000, $lines / $events }")
    printf '  %-50s %s / %s = %s\n' "$shape" "$instructions" "$file_bytes" \
      "$(awk "BEGIN { printf \"%.3f\", $instructions / $file_bytes }")"
  done
else
  echo "valgrind missing: no instruction count (apt-get install valgrind)"
fi
rm -f "$large.idxc" "$large.idxe" "$medium.idxc" "$medium.idxe" "$short.idxc" "$short.idxe" \
  "$small.idxc" "$small.idxe"
