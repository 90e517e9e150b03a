#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the programs as receiver image builders do and runs the checks of
# their package QA on what gets installed; then the Debian package's checks.
#   scripts/image.sh                    powerpc, mipsel, native and deb
#   scripts/image.sh powerpc            any list of these steps
# powerpc, mipsel: a toolchain file written as OpenEmbedded generates one, with
#   the cross compiler pointed at a sysroot made from Debian's cross C library,
#   the builder's flags in it and in the environment, no GoogleTest in sight,
#   BUILD_TESTING not passed, an install into DESTDIR; work in build/image/.
# native: a native configure under an empty find root leaves the tests out.
# deb: the release build's .deb passes lintian; mandoc finds no warning in the
#   manual pages.
set -eu
cd "$(dirname "$0")/.."
. scripts/quiet.sh
src=$PWD
steps=${*:-powerpc mipsel native deb}
version=$(sed -n 's/^project(quarn-tools VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
recipe=packaging/openembedded/quarn-tools_$version.bb
programs="confdump storedir epgindex"
left_out="tests are left out"

fail() {
  echo "image: $*" >&2
  exit 1
}

# The file patterns of the recipe's packages, with OpenEmbedded's paths.
recipe_files() {
  sed -e :a -e '/\\$/N; s/\\\n//; ta' "$recipe" | sed -n 's/^FILES:[^=]*= *"\(.*\)"$/\1/p' |
    sed 's|${bindir}|/usr/bin|g; s|${mandir}|/usr/share/man|g; s|${docdir}|/usr/share/doc|g;
         s|${BPN}|quarn-tools|g'
}

# image_build ARCH TRIPLET MACHINE DATA: build, install and check one target.
image_build() {
  arch=$1 triplet=$2 machine=$3 data=$4
  work=$src/build/image/$arch
  sysroot=$work/recipe-sysroot
  rm -rf "$work"
  mkdir -p "$sysroot/usr" "$work/image"
  # The target's C library alone, where a sysroot has it.
  ln -s "/usr/$triplet/include" "$sysroot/usr/include"
  ln -s "/usr/$triplet/lib" "$sysroot/usr/lib"
  ln -s usr/lib "$sysroot/lib"

  debug_map="-fmacro-prefix-map=$src=/usr/src/debug/quarn-tools/$version"
  debug_map="$debug_map -fdebug-prefix-map=$src=/usr/src/debug/quarn-tools/$version"
  debug_map="$debug_map -fdebug-prefix-map=$sysroot="
  # The flags of a Poky build, its security flags included.
  security="-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Wformat-security"
  security="$security -Werror=format-security"
  CFLAGS="-O2 -pipe -g -feliminate-unused-debug-types $debug_map $security"
  CXXFLAGS="$CFLAGS -fvisibility-inlines-hidden"
  LDFLAGS="-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed $debug_map -Wl,-z,relro,-z,now"
  CPPFLAGS=""
  export CFLAGS CXXFLAGS LDFLAGS CPPFLAGS
  cat >"$work/toolchain.cmake" <<EOF
set( CMAKE_SYSTEM_NAME Linux )
set( CMAKE_SYSTEM_PROCESSOR $arch )
set( CMAKE_C_COMPILER $triplet-gcc )
set( CMAKE_CXX_COMPILER $triplet-g++ )
set( CMAKE_ASM_COMPILER $triplet-gcc )
set( CMAKE_C_FLAGS "--sysroot=$sysroot $CFLAGS" CACHE STRING "CFLAGS" )
set( CMAKE_CXX_FLAGS "--sysroot=$sysroot $CXXFLAGS" CACHE STRING "CXXFLAGS" )
set( CMAKE_ASM_FLAGS "--sysroot=$sysroot $CFLAGS" CACHE STRING "ASM FLAGS" )
set( CMAKE_C_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "Additional CFLAGS for release" )
set( CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "Additional CXXFLAGS for release" )
set( CMAKE_ASM_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "Additional ASM FLAGS for release" )
set( CMAKE_C_LINK_FLAGS "--sysroot=$sysroot $LDFLAGS" CACHE STRING "LDFLAGS" )
set( CMAKE_CXX_LINK_FLAGS "--sysroot=$sysroot $LDFLAGS" CACHE STRING "LDFLAGS" )

# only search in the paths provided so cmake doesnt pick
# up libraries and tools from the native build machine
set( CMAKE_FIND_ROOT_PATH $sysroot )
set( CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY )
set( CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER )
set( CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY )
set( CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY )

# We need to set the rpath to the correct directory as cmake does not provide any
# directory as rpath by default
set( CMAKE_INSTALL_RPATH  )

# Use RPATHs relative to build directory for reproducibility
set( CMAKE_BUILD_RPATH_USE_ORIGIN ON )

# add for non /usr/lib libdir, e.g. /usr/lib64
set( CMAKE_LIBRARY_PATH /usr/lib /lib )

# add include dir to implicit includes in case it differs from /usr/include
list( APPEND CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES /usr/include )
list( APPEND CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES /usr/include )
EOF

  build=$work/build
  configure_log=$(cmake -G Ninja -S "$src" -B "$build" -Wno-dev \
    -DCMAKE_INSTALL_PREFIX:PATH=/usr -DCMAKE_INSTALL_BINDIR:PATH=bin \
    -DCMAKE_INSTALL_SBINDIR:PATH=sbin -DCMAKE_INSTALL_LIBEXECDIR:PATH=libexec \
    -DCMAKE_INSTALL_SYSCONFDIR:PATH=/etc -DCMAKE_INSTALL_LOCALSTATEDIR:PATH=/var \
    -DCMAKE_INSTALL_LIBDIR:PATH=lib -DCMAKE_INSTALL_INCLUDEDIR:PATH=include \
    -DCMAKE_INSTALL_DATAROOTDIR:PATH=share -DCMAKE_INSTALL_SO_NO_EXE=0 \
    "-DCMAKE_TOOLCHAIN_FILE:FILEPATH=$work/toolchain.cmake" \
    -DCMAKE_NO_SYSTEM_FROM_IMPORTED=1 -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON \
    -DFETCHCONTENT_FULLY_DISCONNECTED=ON 2>&1) || {
    printf '%s\n' "$configure_log" >&2
    fail "$arch: configure failed"
  }
  unset CFLAGS CXXFLAGS LDFLAGS CPPFLAGS
  printf '%s\n' "$configure_log" | grep -q "$left_out" ||
    fail "$arch: no status line saying that the tests are left out"
  quiet cmake --build "$build"
  DESTDIR=$work/image quiet cmake --build "$build" --target install

  # Nothing of GoogleTest was built and no header of the build machine was read.
  [ ! -e "$build/googletest" ] || fail "$arch: googletest was configured"
  ctest --test-dir "$build" -N | grep -q "^Total Tests: 0$" || fail "$arch: tests were added"
  if ninja -C "$build" -t deps | grep -E '^ +/usr/(include|src)/'; then
    fail "$arch: the build read files of the build machine's /usr/include or /usr/src"
  fi

  # Exactly the programs, their manual pages and the licence, each in a package.
  expected=""
  for program in $programs; do
    expected="$expected /usr/bin/$program /usr/share/man/man1/$program.1"
  done
  expected="$expected /usr/share/doc/quarn-tools/LICENSE"
  installed=$(cd "$work/image" && find . ! -type d | sed 's|^\.||' | sort)
  expected=$(printf '%s\n' $expected | sort)
  [ "$installed" = "$expected" ] ||
    fail "$arch: installed files differ from the expected ones:$(printf '\n%s' "$installed")"
  patterns=$(recipe_files)
  set -f # the patterns are matched, not expanded
  for file in $installed; do
    packaged=no
    for pattern in $patterns; do
      # shellcheck disable=SC2254
      case $file in $pattern) packaged=yes ;; esac
    done
    [ $packaged = yes ] || fail "$arch: $file is in no package of $recipe"
  done
  set +f

  for program in $programs; do
    file=$work/image/usr/bin/$program
    headers=$(readelf -hW "$file")
    sections=$(readelf -SW "$file")
    dynamic=$(readelf -dW "$file")
    printf '%s\n' "$headers" | grep -q "Class: *ELF32$" || fail "$arch: $program is not ELF32"
    printf '%s\n' "$headers" | grep -q "Data: .*$data$" || fail "$arch: $program is not $data"
    printf '%s\n' "$headers" | grep -q "Machine: *$machine$" ||
      fail "$arch: $program is not for $machine"
    printf '%s\n' "$sections" | grep -q ' \.symtab ' || fail "$arch: $program is stripped"
    printf '%s\n' "$sections" | grep -q ' \.debug_info ' ||
      fail "$arch: $program has no debug information"
    # MIPS names its GNU-style hash table MIPS_XHASH.
    printf '%s\n' "$dynamic" | grep -qE '\((GNU_HASH|MIPS_XHASH)\)' ||
      fail "$arch: $program has no GNU hash table (LDFLAGS ignored)"
    if printf '%s\n' "$dynamic" | grep -E '\((RPATH|RUNPATH)\)'; then
      fail "$arch: $program has an RPATH or RUNPATH"
    fi
    if printf '%s\n' "$dynamic" | grep -E 'TEXTREL'; then
      fail "$arch: $program has text relocations"
    fi
    needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    for library in $needed; do
      case $library in
        libc.so.[0-9]* | ld*.so*) ;;
        *) fail "$arch: $program needs $library (only the C library is allowed)" ;;
      esac
    done
    $triplet-strip -o "$work/$program.stripped" "$file"
    if grep -q -F "$src" "$file" "$work/$program.stripped"; then
      fail "$arch: $program holds the build directory's path $src"
    fi
  done
  echo "image $arch ($triplet): $(echo $programs) installed and packaged as the recipe says;" \
    "not stripped, GNU hash, no RPATH/RUNPATH, no TEXTREL, NEEDED ${needed% }," \
    "ELF32 $machine $data, no build path (stripped or not)"
}

# A native configure that sees no GoogleTest: an empty find root.
native_without_gtest() {
  work=$src/build/image/native
  rm -rf "$work"
  mkdir -p "$work/empty-root"
  configure_log=$(cmake -G Ninja -S "$src" -B "$work/build" \
    "-DCMAKE_FIND_ROOT_PATH=$work/empty-root" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY 2>&1) || {
    printf '%s\n' "$configure_log" >&2
    fail "native: configure failed"
  }
  [ "$(printf '%s\n' "$configure_log" | grep -c "$left_out")" = 1 ] ||
    fail "native: not exactly one status line saying that the tests are left out"
  ctest --test-dir "$work/build" -N | grep -q "^Total Tests: 0$" || fail "native: tests were added"
  echo "image native: no GoogleTest under the find root, the tests left out with one status line"
}

# The release build's Debian package, as lintian and mandoc see it.
deb_check() {
  quiet cmake --preset release
  quiet cmake --build --preset release
  rm -f build/release/*.deb
  (cd build/release && quiet cpack -G DEB)
  deb=$(echo build/release/quarn-tools_"$version"_*.deb)
  echo "lintian $deb:"
  # lintian warns about running as root on its standard error.
  if ! report=$(lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1); then
    printf '%s\n' "$report" >&2
    fail "lintian found errors or warnings"
  fi
  report=$(printf '%s\n' "$report" | grep -v 'running with root privileges' || true)
  printf '%s\n' "${report:-(no tags)}" | sed 's/^/  /'
  mandoc -T lint -W warning build/release/man/*.1 || fail "mandoc found warnings"
  echo "mandoc -T lint -W warning: clean"
}

for step in $steps; do
  case $step in
    powerpc) image_build powerpc powerpc-linux-gnu PowerPC "big endian" ;;
    mipsel) image_build mipsel mipsel-linux-gnu "MIPS R3000" "little endian" ;;
    native) native_without_gtest ;;
    deb) deb_check ;;
    *) fail "unknown step $step (powerpc, mipsel, native, deb)" ;;
  esac
done
