#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints what the programs cost a receiver: stripped size and NEEDED libraries
# per target, and start-up instructions of confdump and storedir against
# /bin/true (callgrind counts instructions, so the figures repeat).
#   bench/footprint.sh [native ppc mipsel mips arm armel aarch64]
set -eu
cd "$(dirname "$0")/.."
targets=${*:-native ppc mipsel mips arm armel aarch64}

# shellcheck source=bench/families.sh
. bench/families.sh

printf '%-8s %-9s %9s  %s\n' target program stripped NEEDED
for target in $targets; do
  t=$(triplet "$target")
  if [ "$t" = unknown ]; then
    echo "$target: unknown target (native ppc mipsel mips arm armel aarch64)"
    continue
  fi
  build=build/footprint-$target
  if [ -n "$t" ]; then
    command -v "$t-g++" >/dev/null || { echo "$target: $t-g++ missing (apt-get install g++-$t)"; continue; }
    toolchain="-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/$t.cmake"
    strip=$t-strip
  else
    toolchain=""
    strip=strip
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $toolchain >/dev/null
  cmake --build "$build" >/dev/null
  for program in confdump storedir epgindex; do
    [ -f "$build/bin/$program" ] || continue
    $strip -o "$build/$program.stripped" "$build/bin/$program"
    size=$(wc -c <"$build/$program.stripped")
    needed=$(readelf -dW "$build/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    printf '%-8s %-9s %9s  %s\n' "$target" "$program" "$size" "$needed"
  done
done

if ! command -v valgrind >/dev/null; then
  echo "valgrind missing: no start-up figures"
  exit 0
fi
# Start-up alone (no configuration files: each program reports and exits)
# and a whole run on the example data, through the demo build.
./scripts/demo.sh >/dev/null
config=build/demo/config
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
row() {
  n=$(instructions "$2")
  printf '%-32s %10s %7s\n' "$1" "$n" "$(awk "BEGIN { printf \"%.2f\", $n / $base }")"
}
base=$(instructions /bin/true)
echo
printf '%-32s %10s %7s\n' "instructions (callgrind)" count "x true"
row /bin/true /bin/true
for program in confdump storedir; do
  [ -x build/demo/bin/$program ] || continue
  rm -rf "$config" && mkdir -p "$config"
  row "$program, start-up (no files)" build/demo/bin/$program
  if [ $program = confdump ]; then
    cp examples/current/conf.bin examples/current/inputs.txt "$config/"
  else
    cp examples/older/conf.bin "$config/"
  fi
  row "$program, example data" build/demo/bin/$program
done
