#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the test suite; installs the Debian packages it needs when missing.
#   scripts/test.sh                 native, sanitizer, PowerPC, image, fuzz and lint suites
#   scripts/test.sh mipsel arm aarch64   the other cross targets (any list of suites)
# Suites: native, asan, ppc, mipsel, arm, aarch64, image (builds as image builders
# do: OpenEmbedded-style for PowerPC, MIPS and aarch64, with their package checks;
# the recipes in the real Buildroot and BitBake; lintian on the .deb: scripts/image.sh),
# fuzz (each fuzz target for QUARN_FUZZ_SECONDS, default 60), lint (licence lines,
# clang-tidy and cppcheck).
set -eu
cd "$(dirname "$0")/.."
. scripts/quiet.sh
suites=${*:-native asan ppc image fuzz lint}

packages=""
need() { command -v "$1" >/dev/null 2>&1 || packages="$packages $2"; }
need_package() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed' || packages="$packages $1"
}
need cmake cmake
need g++ g++
need ninja ninja-build
need readelf binutils
[ -d /usr/src/googletest ] || packages="$packages googletest"
for suite in $suites; do
  case $suite in
    native | asan) ;;
    ppc) need powerpc-linux-gnu-g++ g++-powerpc-linux-gnu; need qemu-ppc qemu-user ;;
    mipsel) need mipsel-linux-gnu-g++ g++-mipsel-linux-gnu; need qemu-mipsel qemu-user ;;
    arm) need arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf; need qemu-arm qemu-user ;;
    aarch64) need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu; need qemu-aarch64 qemu-user ;;
    image)
      need powerpc-linux-gnu-g++ g++-powerpc-linux-gnu
      need mipsel-linux-gnu-g++ g++-mipsel-linux-gnu
      need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
      need lintian lintian
      need mandoc mandoc
      # The real builders (scripts/image.sh buildroot openembedded): Buildroot's
      # host tools, autotools for host-pkgconf's sources, dpkg-source for
      # host-tar's, Debian's Python for check-package and BitBake, BitBake's
      # locale and the host tools that OpenEmbedded-Core asks for.
      for tool in make:make gcc:gcc patch:patch perl:perl cpio:cpio unzip:unzip rsync:rsync \
        file:file bc:bc wget:wget bzip2:bzip2 xz:xz-utils git:git autoconf:autoconf \
        automake:automake libtoolize:libtool dpkg-source:dpkg-dev chrpath:chrpath \
        diffstat:diffstat gawk:gawk rpcgen:rpcsvc-proto zstd:zstd flock:util-linux \
        hostname:hostname localedef:libc-bin; do
        need "${tool%%:*}" "${tool#*:}"
      done
      need_package python3
      need_package python3-magic
      need_package python3-flake8
      need_package locales
      ;;
    fuzz) need clang++ clang; need_package libclang-rt-14-dev ;;
    lint) need clang-tidy clang-tidy; need cppcheck cppcheck ;;
    *)
      echo "test.sh: unknown suite $suite (native, asan, ppc, mipsel, arm, aarch64, image, fuzz, lint)" >&2
      exit 2
      ;;
  esac
done
if [ -n "$packages" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "test.sh: installing$packages"
  $sudo apt-get update -q >/dev/null
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $packages >/dev/null
fi

# The licence line in every source and script file (scripts/spdx.sh), then
# clang-tidy (.clang-tidy) and cppcheck over the shipped code: the sources of
# the compile database, less the benchmark tool.
lint() {
  echo "spdx"
  scripts/spdx.sh
  quiet cmake --preset lint
  sources=$(sed -n 's|.*"file": "'"$PWD"'/\(.*\)".*|\1|p' build/lint/compile_commands.json |
    grep -v '^bench/')
  echo "clang-tidy:" $sources
  if ! report=$(clang-tidy -p build/lint --quiet $sources 2>&1); then
    printf '%s\n' "$report" | grep -v 'warnings generated\.$' >&2
    echo "lint: clang-tidy found problems" >&2
    return 1
  fi
  echo "cppcheck"
  # The configuration directory is a build setting; any path does for the analysis.
  cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
    --std=c++17 --language=c++ --quiet -I . -D_FILE_OFFSET_BITS=64 \
    '-DQUARN_CONFIG_DIR="/var/tuxbox/config/quarn"' $sources
  echo "lint: clean"
}

for suite in $suites; do
  case $suite in
    fuzz)
      echo "== fuzz suite (preset fuzz)"
      fuzz/run.sh all "${QUARN_FUZZ_SECONDS:-60}"
      ;;
    lint)
      echo "== lint suite (preset lint)"
      lint
      ;;
    image)
      echo "== image suite (OpenEmbedded-style cross builds, Buildroot and BitBake, Debian package)"
      scripts/image.sh
      ;;
    *)
      preset=$suite
      [ "$suite" = native ] && preset=ci
      echo "== $suite suite (preset $preset)"
      cmake --workflow --preset "$preset"
      ;;
  esac
done
