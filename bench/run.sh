#!/bin/sh
# SPDX-License-Identifier: MIT
# Speed and memory of epgindex on generated schedule files (kept in /tmp,
# never in the repo, reused when present), for two shapes: long events
# (descriptions of a few hundred to a few thousand bytes, about 2.6 KB and 5
# lines an event) and short events (about 1.3 KB and 5 lines an event, a
# short text on 70% of them), where the work per line and per event weighs
# most:
#   - for each shape, on a file of at least 1 GB: wall, user and system time
#     of epgindex against `cat FILE >/dev/null` and `wc -l FILE`, the run of
#     the best wall time of 3 each, after warming the page cache. The
#     figures come from bench/run_stats.cc;
#   - the time the run spends syncing its index files to storage, on its own:
#     a run of epgindex on the large long-event file under `strace -f -T`
#     tracing only fdatasync and fsync (seccomp-bpf, so other calls are not
#     slowed), the durations of those calls summed, median of 3 runs; "n/a"
#     when the program makes no such call. The figure depends on the file
#     system of the bench directory, which is printed with it; the run's wall
#     time above includes it;
#   - peak resident memory (the kernel's VmHWM: mapped file pages count) and
#     private memory (anonymous pages, read at the exit) on a 10 MB file and
#     on the large files;
#   - instructions per input byte (callgrind) on 20 MB files of both shapes;
#     then bench/insns.sh's table: the same files on the receivers' CPU
#     families under qemu-user, each beside its floor (read() + memchr), with
#     the stripped sizes (skipped, with a line, without ../shared/tools/insns).
# Goals: at most 1.2x the wall time of wc -l replacing indexes, at most its
# CPU time (user + system), under 0.25 instructions per byte on long events
# and 0.45 on short ones, the same private memory under 2 MB for all sizes.
#   bench/run.sh [MEGABYTES]   size of the large files, default 1000
#   bench/run.sh clean         removes the generated files
# QUARN_BENCH_EPGINDEX names another epgindex to measure (a build of an older
# revision, for a before-and-after on the same files); the per-family table
# measures the sources that QUARN_INSNS_SOURCE names, by default these.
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
epgindex=${QUARN_BENCH_EPGINDEX:-$PWD/$build/bin/epgindex}

mkdir -p "$dir"
large_long=$dir/schedule-long-${megabytes}mb.txt
large_short=$dir/schedule-short-${megabytes}mb.txt
medium_long=$dir/schedule-long-20mb.txt
medium_short=$dir/schedule-short-20mb.txt
small=$dir/schedule-long-10mb.txt
for entry in "$large_long $megabytes long" "$large_short $megabytes short" \
  "$medium_long 20 long" "$medium_short 20 short" "$small 10 long"; do
  set -- $entry
  [ -f "$1" ] || "$build/make_schedule" "$1" "$2" 1 "$3"
done
stats_file=$dir/run-stats.txt
rm -f "$dir/schedule-1000mb.txt" "$dir/schedule-20mb.txt" "$dir/schedule-10mb.txt"  # older names

# One run: "wall_ms user_ms system_ms peak_kb private_kb" (bench/run_stats.cc).
measure() {
  "$build/run_stats" "$stats_file" "$@" >/dev/null
  cat "$stats_file"
}
# The run of the best wall time of 3; $prepare runs before each, untimed.
prepare=true
best() {
  best_run=""
  for run in 1 2 3; do
    $prepare
    this=$(measure "$@")
    if [ -z "$best_run" ] || [ "${this%% *}" -lt "${best_run%% *}" ]; then best_run=$this; fi
  done
  echo "$best_run"
}
remove_indexes() { rm -f "$schedule.idxc" "$schedule.idxe"; }

# A line of the time table: label, then "wall user system" of the run.
time_line() {
  label=$1
  set -- $2
  awk -v label="$label" -v wall="$1" -v user="$2" -v sys="$3" -v bytes="$bytes" \
    -v wc_wall="$wc_wall" -v wc_cpu="$wc_cpu" 'BEGIN {
      cpu = user + sys
      printf "%-36s %7d %7d %7d %7d %7.0f %8.2f %8.2f\n", label, wall, user, sys, cpu,
        bytes / 1000000 / (wall > 0 ? wall / 1000 : 0.001), wall / wc_wall, cpu / wc_cpu
    }'
}

for shape in long short; do
  eval schedule=\$large_$shape
  bytes=$(wc -c <"$schedule")
  events=$(grep -c '^E ' "$schedule")
  lines=$(wc -l <"$schedule")
  cat "$schedule" >/dev/null  # warm the page cache
  t_cat=$(best sh -c 'cat "$1" >/dev/null' cat "$schedule")
  t_wc=$(best wc -l "$schedule")
  set -- $t_wc
  wc_wall=$1
  wc_cpu=$(($2 + $3))
  prepare=remove_indexes
  t_new=$(best "$epgindex" "$schedule")
  prepare=true
  t_replace=$(best "$epgindex" "$schedule")
  echo "Schedule file: $schedule ($bytes bytes, $(grep -c '^C ' "$schedule") channels," \
    "$(awk "BEGIN { printf \"%.2f KB and %.1f lines\", $bytes / $events / 1000, $lines / $events }")" \
    "an event)"
  echo "Index files: $(wc -c <"$schedule.idxc") + $(wc -c <"$schedule.idxe") bytes"
  printf '%-36s %7s %7s %7s %7s %7s %8s %8s\n' "best of 3 (ms)" wall user sys cpu MB/s \
    "wall/wc" "cpu/wc"
  time_line "cat FILE >/dev/null" "$t_cat"
  time_line "wc -l FILE" "$t_wc"
  time_line "epgindex FILE (no index files yet)" "$t_new"
  time_line "epgindex FILE (replacing indexes)" "$t_replace"
  echo
done

# Milliseconds that one run spends in fdatasync and fsync, or "none".
large=$large_long
sync_millis() {
  log=$dir/sync-trace.log
  strace -f --seccomp-bpf -T -e trace=fdatasync,fsync -o "$log" "$epgindex" "$large" >/dev/null
  awk '/(^|[ \t])(fdatasync|fsync)\(/ && match($0, /<[0-9.]+>$/) {
         calls++; sum += substr($0, RSTART + 1, RLENGTH - 2)
       }
       END { if (calls == 0) print "none"; else printf "%.0f %d\n", sum * 1000, calls }' "$log"
  rm -f "$log"
}
schedule=$large_long
set -- $(best "$epgindex" "$large")
t_replace=$1
printf '%-36s %8s %8s %12s\n' "syncing the index files (long)" ms calls "of the run"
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

# "peak_kb private_kb" of one run.
memory() {
  set -- $(measure "$@")
  printf '%8s %8s\n' "$4" "$5"
}
echo
printf '%-36s %8s %8s\n' "memory (KB)" peak private
printf '%-36s %s\n' "epgindex, 10 MB file" "$(memory "$epgindex" "$small")"
printf '%-36s %s\n' "epgindex, $megabytes MB file, long" "$(memory "$epgindex" "$large_long")"
printf '%-36s %s\n' "epgindex, $megabytes MB file, short" "$(memory "$epgindex" "$large_short")"
printf '%-36s %s\n' "wc -l, $megabytes MB file" "$(memory wc -l "$large_long")"

echo
if command -v valgrind >/dev/null; then
  echo "instructions per input byte (callgrind)"
  for entry in "long $medium_long" "short $medium_short"; do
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
for file in "$large_long" "$large_short" "$medium_long" "$medium_short" "$small"; do
  rm -f "$file.idxc" "$file.idxe"
done
rm -f "$stats_file"

echo
echo "instructions per input byte on the receivers' CPU families, 20 MB files (bench/insns.sh)"
bench/insns.sh
