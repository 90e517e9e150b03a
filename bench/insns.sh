#!/bin/sh
# SPDX-License-Identifier: MIT
# Instructions per input byte of epgindex on the receivers' CPU families, beside
# the floor of one pass, on the benchmark's two 20 MB schedule shapes (long and
# short events, the files of bench/run.sh in ${TMPDIR:-/tmp}/quarn-bench, made
# when missing):
#   - each family's epgindex is built as the project ships it (Release, no
#     tests, the family's toolchain file; build/insns-FAMILY) and run under
#     qemu-user with the counting plugin of ../shared/tools/insns/
#     (insncount.c); the floor is that folder's lc.c, a read() + memchr line
#     counter, built with the same cross compiler and C library (-O2);
#   - x86-64: epgindex and lc.c built natively, counted by callgrind as
#     bench/run.sh counts;
#   - the stripped size of each epgindex, and a check that every family writes
#     the same indexes as x86-64 (the script fails when one does not).
# The counts are exact (no timing): two builds compare on one table.
#   bench/insns.sh [FAMILY...]   x86-64 armhf aarch64 mipsel mips powerpc armel,
#                                all by default
# QUARN_INSNS_SOURCE names another source tree whose epgindex is measured (a
# checkout of an older revision, for a before-and-after), built into its own
# build/insns-FAMILY with this tree's toolchain files.
# Needs: cmake, ninja, the cross compilers (g++-TRIPLET), qemu-user, valgrind.
set -eu
sources=$(cd "${QUARN_INSNS_SOURCE:-$(dirname "$0")/..}" && pwd)
cd "$(dirname "$0")/.."
root=$PWD
tools=$root/../shared/tools/insns
families=${*:-x86-64 armhf aarch64 mipsel mips powerpc armel}
dir=${TMPDIR:-/tmp}/quarn-bench

if [ ! -f "$tools/insncount.c" ] || [ ! -f "$tools/lc.c" ]; then
  echo "insns: no ../shared/tools/insns (insncount.c, lc.c) beside the project: per-family table skipped"
  exit 0
fi

# shellcheck source=bench/families.sh
. bench/families.sh
for family in $families; do
  if [ "$(triplet "$family")" = unknown ]; then
    echo "insns: unknown family $family (x86-64 armhf aarch64 mipsel mips powerpc armel)" >&2
    exit 2
  fi
done

# shellcheck source=scripts/quiet.sh
. scripts/quiet.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The schedules, as bench/run.sh makes them, copied so that the indexes are
# written in the scratch folder.
quiet cmake --preset bench
quiet cmake --build build/bench --target make_schedule
mkdir -p "$dir"
for shape in long short; do
  [ -f "$dir/schedule-$shape-20mb.txt" ] || build/bench/make_schedule "$dir/schedule-$shape-20mb.txt" 20 1 $shape
  cp "$dir/schedule-$shape-20mb.txt" "$work/$shape.txt"
done

# build FAMILY: epgindex built as shipped for FAMILY; prints its folder.
build() {
  t=$(triplet "$1")
  toolchain=""
  [ -z "$t" ] || toolchain=-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/$t.cmake
  out=$sources/build/insns-$1
  quiet cmake -S "$sources" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    ${toolchain:+"$toolchain"}
  quiet cmake --build "$out" --target epgindex
  echo "$out"
}

# The indexes of the x86-64 build, which every family must write alike.
native=$(build x86-64)
for shape in long short; do
  rm -f "$work/$shape.txt.idxc" "$work/$shape.txt.idxe"
  "$native/bin/epgindex" "$work/$shape.txt"
  mv "$work/$shape.txt.idxc" "$work/$shape.idxc"
  mv "$work/$shape.txt.idxe" "$work/$shape.idxe"
done
cc -shared -fPIC -O2 -o "$work/insncount.so" "$tools/insncount.c"

# count FAMILY PROGRAM SCHEDULE: the instructions of one run, "" when it failed.
count() {
  if [ "$1" = x86-64 ]; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$2" "$3" >/dev/null 2>"$work/err" ||
      return 0
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/err"
  else
    t=$(triplet "$1")
    "$(qemu "$1")" -L "/usr/$t" -plugin "$work/insncount.so" "$2" "$3" >/dev/null 2>"$work/err" ||
      return 0
    sed -n 's/^insns //p' "$work/err"
  fi
}

status=0
printf '%-8s %-6s %13s %10s %7s %10s\n' family shape 'epgindex I/B' 'floor I/B' ratio stripped
for family in $families; do
  t=$(triplet "$family")
  if [ -z "$t" ]; then
    command -v valgrind >/dev/null ||
      { echo "$family: valgrind missing (apt-get install valgrind)"; continue; }
    cc -O2 -o "$work/lc" "$tools/lc.c"
    strip="strip"
  else
    command -v "$t-g++" >/dev/null ||
      { echo "$family: $t-g++ missing (apt-get install g++-$t)"; continue; }
    command -v "$(qemu "$family")" >/dev/null ||
      { echo "$family: $(qemu "$family") missing (apt-get install qemu-user)"; continue; }
    "$t-gcc" -O2 -o "$work/lc" "$tools/lc.c"
    strip=$t-strip
  fi
  out=$(build "$family")
  $strip -o "$out/epgindex.stripped" "$out/bin/epgindex"
  size=$(wc -c <"$out/epgindex.stripped")
  for shape in long short; do
    schedule=$work/$shape.txt
    bytes=$(wc -c <"$schedule")
    rm -f "$schedule.idxc" "$schedule.idxe"
    e=$(count "$family" "$out/bin/epgindex" "$schedule")
    if [ -z "$e" ]; then
      echo "$family $shape: epgindex failed: $(head -n 3 "$work/err")"
      status=1
      continue
    fi
    if ! cmp -s "$schedule.idxc" "$work/$shape.idxc" || ! cmp -s "$schedule.idxe" "$work/$shape.idxe"; then
      echo "$family $shape: the indexes differ from x86-64's"
      status=1
    fi
    l=$(count "$family" "$work/lc" "$schedule")
    if [ -z "$l" ]; then
      echo "$family $shape: the floor program failed: $(head -n 3 "$work/err")"
      status=1
      continue
    fi
    awk -v f="$family" -v s="$shape" -v e="$e" -v l="$l" -v b="$bytes" -v size="$size" \
      'BEGIN { printf "%-8s %-6s %13.3f %10.3f %6.2fx %10d\n", f, s, e / b, l / b, e / l, size }'
  done
done
echo "(I/B: instructions per input byte, qemu-user with ../shared/tools/insns/insncount.c, x86-64" \
  "callgrind; floor: its lc.c; stripped: bytes)"
[ "$sources" = "$root" ] || echo "(epgindex of $sources)"
exit $status
