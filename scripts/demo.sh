#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the programs and runs each on the bundled example data. The demo
# build reads its configuration directory inside build/demo, where the
# example files are copied first.
set -eu
cd "$(dirname "$0")/.."
. scripts/quiet.sh
quiet cmake --preset demo
quiet cmake --build --preset demo
build=build/demo
config=$build/config

run() {
  echo "\$ $*"
  "$@" || echo "(exit status $?)"
  echo
}

rm -rf "$config"
mkdir -p "$config"
cp examples/current/conf.bin examples/current/inputs.txt "$config/"
echo "# confdump: examples/current/conf.bin (current layout) and examples/current/inputs.txt"
run $build/bin/confdump

cp examples/older/conf.bin "$config/conf.bin"
echo "# storedir: examples/older/conf.bin (older layout)"
run $build/bin/storedir

cp examples/schedule.txt $build/schedule.txt
echo "# epgindex: examples/schedule.txt (form feeds shown as |)"
run $build/bin/epgindex $build/schedule.txt
for index in $build/schedule.txt.idxc $build/schedule.txt.idxe; do
  echo "$index:"
  tr '\014' '|' <"$index"
done
