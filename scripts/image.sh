#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the programs as receiver image builders do and runs the checks of
# their package QA on what gets installed; then the Debian package's checks;
# then the recipes in the real image builders.
#   scripts/image.sh                    all steps but recipe-hash, in this order
#   scripts/image.sh powerpc            any list of these steps
# powerpc, mipsel, aarch64: a toolchain file written as OpenEmbedded generates
#   one, with the cross compiler pointed at a sysroot made from Debian's cross
#   C library, the builder's flags in it and in the environment, no GoogleTest
#   in sight, BUILD_TESTING not passed, an install into DESTDIR; work in
#   build/image/.
# native: a native configure under an empty find root leaves the tests out.
# in-source: cmake -S . -B . in a copy of the checkout builds.
# deb: the release build's .deb passes lintian; mandoc finds no warning in the
#   manual pages.
# buildroot, openembedded: the recipes of packaging/ in Buildroot and in
#   BitBake with OpenEmbedded-Core, offline, from the archives in
#   ../shared/builders (QUARN_BUILDERS names another folder); skipped with one
#   line on standard error where there are none.
# recipe-hash: prints the line of quarn-tools.hash for the archive that
#   Buildroot makes from the commit QUARN_REVISION (default HEAD).
set -eu
cd "$(dirname "$0")/.."
. scripts/quiet.sh
src=$PWD
steps=${*:-powerpc mipsel aarch64 native in-source deb buildroot openembedded}
version=$(sed -n 's/^project(quarn-tools VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
recipe=packaging/openembedded/quarn-tools_git.bb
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

# qa_programs NAME ROOT TRIPLET CLASS MACHINE DATA PATH [debug]: the package
# checks of the programs installed under ROOT/usr/bin: ELF CLASS for MACHINE
# and DATA, a GNU hash table (the builder's LDFLAGS applied), no RPATH or
# RUNPATH, no text relocations, the C library alone as NEEDED, and no PATH (the
# build directory) in the program, stripped or not. debug: not stripped, with
# debug information (the image builder strips and keeps it itself).
qa_programs() {
  name=$1 root=$2 triplet=$3 class=$4 machine=$5 data=$6 build_path=$7 debug=${8:-}
  for program in $programs; do
    file=$root/usr/bin/$program
    [ -f "$file" ] || fail "$name: no $file"
    headers=$(readelf -hW "$file")
    sections=$(readelf -SW "$file")
    dynamic=$(readelf -dW "$file")
    printf '%s\n' "$headers" | grep -q "Class: *$class$" || fail "$name: $program is not $class"
    printf '%s\n' "$headers" | grep -q "Data: .*$data$" || fail "$name: $program is not $data"
    printf '%s\n' "$headers" | grep -q "Machine: *$machine$" ||
      fail "$name: $program is not for $machine"
    if [ "$debug" = debug ]; then
      printf '%s\n' "$sections" | grep -q ' \.symtab ' || fail "$name: $program is stripped"
      printf '%s\n' "$sections" | grep -q ' \.debug_info ' ||
        fail "$name: $program has no debug information"
    fi
    # MIPS names its GNU-style hash table MIPS_XHASH.
    printf '%s\n' "$dynamic" | grep -qE '\((GNU_HASH|MIPS_XHASH)\)' ||
      fail "$name: $program has no GNU hash table (LDFLAGS ignored)"
    if printf '%s\n' "$dynamic" | grep -E '\((RPATH|RUNPATH)\)'; then
      fail "$name: $program has an RPATH or RUNPATH"
    fi
    if printf '%s\n' "$dynamic" | grep -E 'TEXTREL'; then
      fail "$name: $program has text relocations"
    fi
    needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    for library in $needed; do
      case $library in
        libc.so.[0-9]* | ld*.so*) ;;
        *) fail "$name: $program needs $library (only the C library is allowed)" ;;
      esac
    done
    stripped=$(mktemp)
    $triplet-strip -o "$stripped" "$file"
    if grep -q -F "$build_path" "$file" "$stripped"; then
      rm -f "$stripped"
      fail "$name: $program holds the build directory's path $build_path"
    fi
    rm -f "$stripped"
  done
  line="$name ($triplet): $(echo $programs):"
  [ "$debug" != debug ] || line="$line not stripped, debug information,"
  echo "$line GNU hash, no RPATH/RUNPATH, no TEXTREL, NEEDED ${needed% }, $class $machine" \
    "$data, no build path (stripped or not)"
}

# image_build ARCH TRIPLET CLASS MACHINE DATA: build, install and check one target.
image_build() {
  arch=$1 triplet=$2 class=$3 machine=$4 data=$5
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

  qa_programs "image $arch" "$work/image" "$triplet" "$class" "$machine" "$data" "$src" debug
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

# A build inside a copy of the sources, as Buildroot and plain cmake users do.
in_source_build() {
  work=$src/build/image/in-source
  rm -rf "$work"
  mkdir -p "$work"
  git ls-files -z | (cd "$src" && xargs -0 tar -cf - --) | tar -xf - -C "$work"
  quiet cmake -S "$work" -B "$work" -G Ninja -DBUILD_TESTING=OFF
  quiet cmake --build "$work"
  for program in $programs; do
    [ -f "$work/bin/$program" ] || fail "in-source: no bin/$program"
  done
  echo "image in-source: cmake -S . -B . builds $(echo $programs) into bin/"
}

# ---------------------------------------------------------------------------
# The real image builders, offline, from the archives in $builders (a copy of
# what the builders' README lists, checked against its SHA256SUMS).
builders=${QUARN_BUILDERS:-$src/../shared/builders}
br_release=2026.02.3
oe_release=yocto-6.0.2
buildroot_recipe=packaging/buildroot/quarn-tools
oe_recipe=$recipe
# Debian's Python, with the modules that check-package needs (python3-magic).
python=/usr/bin/python3

# builders_present: 0 when the archives are there and intact, 1 (with one loud
# line, the first time) when they are not there at all; a damaged archive fails.
builders_present() {
  if [ ! -f "$builders/SHA256SUMS" ]; then
    # Said once for all the builders.
    [ -n "${builders_skipped:-}" ] ||
      echo "image: SKIPPED the real image builders (Buildroot, BitBake): no archives of them in" \
        "$builders (QUARN_BUILDERS names their folder); the recipes were not built in them" >&2
    builders_skipped=yes
    return 1
  fi
  (cd "$builders" && sha256sum --quiet --strict -c SHA256SUMS) ||
    fail "the archives in $builders do not match their SHA256SUMS"
}

# The revision that both recipes name.
recipe_revision() {
  sed -n 's/^QUARN_TOOLS_VERSION = //p' "$buildroot_recipe/quarn-tools.mk"
}

# serve_repository DIR: a bare repository at DIR/quarn-tools.git whose branch
# main is this checkout's HEAD, as the recipes' site would serve it.
serve_repository() {
  rm -rf "$1/quarn-tools.git"
  git init --quiet --bare "$1/quarn-tools.git"
  # A shallow clone's history is pushed as it is.
  git -C "$1/quarn-tools.git" config receive.shallowUpdate true
  quiet git push --quiet "$1/quarn-tools.git" HEAD:refs/heads/main
}

# debian_toolchain TRIPLET DIR: Debian's cross compiler laid out as one
# relocatable toolchain folder, as Buildroot wants one: the compiler drivers
# copied into DIR/bin (a copy finds the rest relative to itself), the
# compiler's own files linked, and the target's C library and headers copied
# into DIR/TRIPLET, the folder that the compiler searches and Buildroot takes
# for its sysroot.
debian_toolchain() {
  triplet=$1 dir=$2
  gcc_dir=/usr/lib/gcc-cross/$triplet/12
  rm -rf "$dir"
  mkdir -p "$dir/bin" "$dir/lib/gcc-cross/$triplet/12" "$dir/$triplet/usr"
  for tool in gcc g++ cpp; do
    cp -L "/usr/bin/$triplet-$tool" "$dir/bin/$triplet-$tool"
  done
  for tool in ar as ld ld.bfd nm objcopy objdump ranlib readelf strip addr2line strings size \
    c++filt elfedit gcc-ar gcc-nm gcc-ranlib gcov; do
    [ ! -e "/usr/bin/$triplet-$tool" ] || ln -s "/usr/bin/$triplet-$tool" "$dir/bin/"
  done
  ln -s "$gcc_dir"/* "$dir/lib/gcc-cross/$triplet/12/"
  ln -s "/usr/$triplet/bin" "$dir/$triplet/bin"
  cp -a "/usr/$triplet/include" "$dir/$triplet/usr/include"
  ln -s usr/include "$dir/$triplet/include"
  cp -a "/usr/$triplet/lib" "$dir/$triplet/lib"
  ln -s ../lib "$dir/$triplet/usr/lib"
  # Buildroot looks for the C++ library in the sysroot.
  cp "$gcc_dir/libstdc++.a" "$dir/$triplet/lib/"
}

# buildroot_setup: Buildroot configured in build/image/buildroot/ with the
# package folder as shipped in a BR2_EXTERNAL tree, for PowerPC with Debian's
# cross compiler as an external toolchain; the package's source through the
# .mk from a local repository of this checkout, every download checked by its
# hash. Defines brmake, which runs make in it.
buildroot_setup() {
  work=$src/build/image/buildroot
  rm -rf "$work"
  mkdir -p "$work/dl"
  tar -xJf "$builders/buildroot-$br_release.tar.xz" -C "$work"
  br=$work/buildroot-$br_release
  # Relaxed in this copy: the check in toolchain/helpers.mk that refuses a
  # compiler configured --with-sysroot=/, as distributions build theirs. It
  # guards against a distribution's target libraries leaking into the image;
  # the toolchain folder below holds the target's C library alone.
  check='if test "$${with_sysroot}"  = "/" ; then'
  grep -q -F "$check" "$br/toolchain/helpers.mk" ||
    fail "buildroot: the distribution compiler check of toolchain/helpers.mk has changed"
  sed -i "s|$check|if false ; then|" "$br/toolchain/helpers.mk"
  debian_toolchain powerpc-linux-gnu "$work/toolchain"

  # Sources of the two host tools that Buildroot would download: pkgconf for
  # every CMake package, tar because Debian 12's is older than 1.35.
  tar -xJf "$builders/pkgconf-2.3.0-git.tar.xz" -C "$work"
  (cd "$work/pkgconf-2.3.0" && quiet ./autogen.sh)
  (cd "$work" && quiet dpkg-source --no-check -x "$builders/tar_1.34+dfsg-1.2+deb12u1.dsc" tar)
  # Buildroot's archives are those of tar 1.35, which leaves the device
  # numbers of files other than devices empty where 1.34 writes zeros; the
  # stand-in is changed to do the same (tar_is_1_35 checks it).
  zeros='  else if (archive_format != GNU_FORMAT && archive_format != OLDGNU_FORMAT)'
  line=$(grep -n -x -F "$zeros" "$work/tar/src/create.c" | cut -d: -f1)
  [ -n "$line" ] && sed -n "$((line + 2))p" "$work/tar/src/create.c" |
    grep -q 'MAJOR_TO_CHARS (0, header->header.devmajor)' ||
    fail "buildroot: tar's source does not write the device numbers as expected"
  sed -i "$line,$((line + 5))d" "$work/tar/src/create.c"
  cat >"$work/override.mk" <<EOF
HOST_PKGCONF_OVERRIDE_SRCDIR = $work/pkgconf-2.3.0
HOST_TAR_OVERRIDE_SRCDIR = $work/tar
EOF
  # host-tar refuses to configure as root without this.
  FORCE_UNSAFE_CONFIGURE=1
  export FORCE_UNSAFE_CONFIGURE

  external=$work/external
  mkdir -p "$external/package"
  cp -R "$buildroot_recipe" "$external/package/"
  echo "name: QUARN" >"$external/external.desc"
  echo 'source "$BR2_EXTERNAL_QUARN_PATH/package/quarn-tools/Config.in"' >"$external/Config.in"
  echo 'include $(sort $(wildcard $(BR2_EXTERNAL_QUARN_PATH)/package/*/*.mk))' \
    >"$external/external.mk"

  # The recipe's site, served from a repository of this checkout.
  serve_repository "$work"
  site=$(sed -n 's/^QUARN_TOOLS_SITE = //p' "$buildroot_recipe/quarn-tools.mk")
  GIT_CONFIG_GLOBAL=$work/gitconfig
  export GIT_CONFIG_GLOBAL
  git config --global "url.$work/quarn-tools.git.insteadOf" "$site"

  cat >"$work/defconfig" <<EOF
BR2_powerpc=y
BR2_TOOLCHAIN_EXTERNAL=y
BR2_TOOLCHAIN_EXTERNAL_CUSTOM=y
BR2_TOOLCHAIN_EXTERNAL_PREINSTALLED=y
BR2_TOOLCHAIN_EXTERNAL_PATH="$work/toolchain"
BR2_TOOLCHAIN_EXTERNAL_CUSTOM_PREFIX="powerpc-linux-gnu"
BR2_TOOLCHAIN_EXTERNAL_GCC_12=y
BR2_TOOLCHAIN_EXTERNAL_HEADERS_6_1=y
BR2_TOOLCHAIN_EXTERNAL_CUSTOM_GLIBC=y
BR2_TOOLCHAIN_EXTERNAL_CXX=y
BR2_TOOLCHAIN_EXTERNAL_OPENMP=y
# BR2_TOOLCHAIN_EXTERNAL_INET_RPC is not set
BR2_DL_DIR="$work/dl"
BR2_BACKUP_SITE=""
BR2_JLEVEL=2
BR2_DOWNLOAD_FORCE_CHECK_HASHES=y
BR2_PACKAGE_OVERRIDE_FILE="$work/override.mk"
BR2_PACKAGE_QUARN_TOOLS=y
EOF
  out=$work/output
  brmake() { make -C "$br" O="$out" "$@"; }
  quiet brmake BR2_EXTERNAL="$external" BR2_DEFCONFIG="$work/defconfig" defconfig
}

# tar_is_1_35: the tar that Buildroot made its archives with makes the archive
# of Buildroot's own test repository that Buildroot's test expects.
tar_is_1_35() {
  tests=$br/support/testing/tests/download
  good=$(sed -n 's/^GOOD_VERSION = //p' "$tests/br2-external/git-hash/package/good/good.mk")
  rm -rf "$work/good"
  mkdir -p "$work/good"
  (cd "$br" && BR_BACKEND_DL_GETOPTS=":hc:d:o:n:N:H:lru:qf:e" GIT=git TAR="$out/host/bin/tar" \
    quiet support/download/git -c "$good" -d "$work/good/dl" -n "good-$good" -N good \
    -f "good-$good-git4.tar.gz" -u "$tests/git-remote/repo.git" -o "$work/good/archive.tar.gz" --)
  (cd "$br" && support/download/check-hash "$work/good/archive.tar.gz" "good-$good-git4.tar.gz" \
    "$tests/br2-external/git-hash/package/good/good.hash") >"$work/good/check.log" 2>&1 || {
    cat "$work/good/check.log" >&2
    fail "buildroot: its host tar does not make the archives of tar 1.35"
  }
  echo "buildroot: host tar ($("$out/host/bin/tar" --version | head -n 1)) makes the archives of" \
    "tar 1.35: $(cat "$work/good/check.log")"
}

# Buildroot builds the package and its checks pass.
buildroot_build() {
  builders_present || return 0
  buildroot_setup
  revision=$(recipe_revision)
  if ! git cat-file -e "$revision^{commit}" 2>/dev/null; then
    echo "image: buildroot: this checkout lacks the recipe's revision $revision (a shallow" \
      "clone?): HEAD is built through QUARN_TOOLS_OVERRIDE_SRCDIR, the revision's hash unchecked" >&2
    # HEAD's files alone: Buildroot copies the whole folder, build/ included.
    mkdir -p "$work/head"
    git archive HEAD | tar -xf - -C "$work/head"
    echo "QUARN_TOOLS_OVERRIDE_SRCDIR = $work/head" >>"$work/override.mk"
  fi
  # The package makes Buildroot use a CMake new enough for it.
  minimum=$(brmake -s printvars VARS=BR2_HOST_CMAKE_AT_LEAST 2>/dev/null |
    sed -n 's/^BR2_HOST_CMAKE_AT_LEAST="\(.*\)"$/\1/p')
  [ "$minimum" = 3.25 ] ||
    fail "buildroot: BR2_HOST_CMAKE_AT_LEAST is '$minimum', not 3.25 (cmake_minimum_required)"

  brmake quarn-tools >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    fail "buildroot: make quarn-tools failed (log: $work/build.log)"
  }
  echo "buildroot: make quarn-tools, its last lines:"
  tail -n 3 "$work/build.log" | sed 's/\x1b\[[0-9]*m//g; s/^/  /'
  if [ -x "$out/host/bin/tar" ]; then
    tar_is_1_35
  fi
  brmake quarn-tools-legal-info >"$work/legal-info.log" 2>&1 || {
    tail -n 40 "$work/legal-info.log" >&2
    fail "buildroot: make quarn-tools-legal-info failed (log: $work/legal-info.log)"
  }
  echo "buildroot: make quarn-tools-legal-info, its last lines:"
  tail -n 3 "$work/legal-info.log" | sed 's/\x1b\[[0-9]*m//g; s/^/  /'
  # Buildroot strips the programs only when it assembles the image, and builds
  # without debug information unless asked to.
  qa_programs "buildroot target/" "$out/target" powerpc-linux-gnu ELF32 PowerPC "big endian" "$work"

  # Buildroot built the package inside its source tree, its default.
  if grep -q SUPPORTS_IN_SOURCE_BUILD "$buildroot_recipe/quarn-tools.mk"; then
    fail "buildroot: the .mk must leave the build inside the source tree, as Buildroot does by default"
  fi
  built=$(echo "$out"/build/quarn-tools-*/bin/confdump)
  [ -f "$built" ] || fail "buildroot: no programs in bin/ of the package's source tree"
  echo "buildroot: built inside the source tree ($(dirname "$(dirname "$built")"))"

  # Every download needs a hash: a revision that the .hash does not know
  # fails, with the line it would need printed.
  git -C "$work/quarn-tools.git" update-ref refs/heads/main \
    "$(git -C "$work/quarn-tools.git" -c user.name=image -c user.email=image@localhost \
      commit-tree -p main -m unhashed 'main^{tree}')"
  unhashed=$(git -C "$work/quarn-tools.git" rev-parse main)
  if brmake QUARN_TOOLS_VERSION="$unhashed" QUARN_TOOLS_OVERRIDE_SRCDIR= quarn-tools-source \
    >"$work/unhashed.log" 2>&1 ||
    ! grep -q "No hash found for quarn-tools-$unhashed-git4.tar.gz" "$work/unhashed.log"; then
    tail -n 20 "$work/unhashed.log" >&2
    fail "buildroot: a revision without a hash was not refused"
  fi
  echo "buildroot: a revision without a hash is refused: $(grep 'No hash found' "$work/unhashed.log")"
  archive=$work/dl/quarn-tools/quarn-tools-$unhashed-git4.tar.gz
  echo "  the line it needs: sha256  $(sha256sum "$archive" | cut -d ' ' -f 1)  ${archive##*/}"

  # check-package, Buildroot's lint of package files.
  (cd "$br" && $python utils/check-package -b "$external"/package/quarn-tools/*) \
    >"$work/check-package.log" 2>&1 || {
    cat "$work/check-package.log" >&2
    fail "buildroot: utils/check-package failed"
  }
  cat "$work/check-package.log" | sed 's/^/  /'
  grep -q '^0 warnings generated$' "$work/check-package.log" ||
    fail "buildroot: utils/check-package gave warnings"
  unset GIT_CONFIG_GLOBAL
}

# recipe_hash: the line of quarn-tools.hash for the archive that Buildroot
# makes from QUARN_REVISION (default: HEAD), a commit of this checkout.
recipe_hash() {
  builders_present || exit 1
  buildroot_setup
  revision=$(git rev-parse --verify "${QUARN_REVISION:-HEAD}^{commit}") ||
    fail "recipe-hash: no commit ${QUARN_REVISION:-HEAD}"
  git push --quiet --force "$work/quarn-tools.git" "$revision:refs/heads/main"
  # Without a hash for it Buildroot keeps the archive that it made.
  sed -i '/-git4\.tar\.gz$/d' "$external/package/quarn-tools/quarn-tools.hash"
  archive=$work/dl/quarn-tools/quarn-tools-$revision-git4.tar.gz
  # Fails for want of the hash, but keeps the archive.
  brmake QUARN_TOOLS_VERSION="$revision" quarn-tools-source >"$work/recipe-hash.log" 2>&1 || true
  [ -f "$archive" ] || {
    tail -n 20 "$work/recipe-hash.log" >&2
    fail "recipe-hash: Buildroot made no archive of $revision"
  }
  [ ! -x "$out/host/bin/tar" ] || tar_is_1_35 >&2
  echo "sha256  $(sha256sum "$archive" | cut -d ' ' -f 1)  ${archive##*/}"
}

# OpenEmbedded: BitBake and OpenEmbedded-Core offline (BB_NO_NETWORK), the
# recipe as shipped in a layer of its own beside OpenEmbedded-Core's, the
# repository served from a local one through PREMIRRORS; work in
# build/image/openembedded/. bitbake -e quarn-tools parses all of
# OpenEmbedded-Core's recipes, the costliest part (about a minute on two
# cores): it resolves the recipe's build dependencies by name, which fails
# with any of them masked. A full build needs a cross toolchain that
# OpenEmbedded builds from downloaded sources, so the tasks stop after
# populate_lic (fetch, unpack, patch and the licence check), run with -b,
# which leaves out the other recipes' tasks.
openembedded_build() {
  builders_present || return 0
  work=$src/build/image/openembedded
  rm -rf "$work"
  mkdir -p "$work/build/conf" "$work/meta-quarn/conf" "$work/meta-quarn/recipes-quarn/quarn-tools"
  tar -xJf "$builders/openembedded-core-$oe_release.tar.xz" -C "$work"
  tar -xJf "$builders/bitbake-$oe_release.tar.xz" -C "$work"
  oe=$work/openembedded-core-$oe_release
  layer=$work/meta-quarn
  cp "$oe_recipe" "$layer/recipes-quarn/quarn-tools/"
  revision=$(recipe_revision)
  if ! git cat-file -e "$revision^{commit}" 2>/dev/null; then
    echo "image: openembedded: this checkout lacks the recipe's revision $revision (a shallow" \
      "clone?): the layer's copy of the recipe names HEAD in SRCREV" >&2
    # In the recipe itself: bitbake -b reads no .bbappend.
    sed -i "s/^SRCREV = .*/SRCREV = \"$(git rev-parse HEAD)\"/" \
      "$layer/recipes-quarn/quarn-tools/quarn-tools_git.bb"
  fi
  cat >"$layer/conf/layer.conf" <<'EOF'
BBPATH .= ":${LAYERDIR}"
BBFILES += "${LAYERDIR}/recipes-*/*/*.bb"
BBFILE_COLLECTIONS += "quarn"
BBFILE_PATTERN_quarn = "^${LAYERDIR}/"
LAYERDEPENDS_quarn = "core"
LAYERSERIES_COMPAT_quarn = "wrynose"
EOF
  serve_repository "$work"
  cat >"$work/build/conf/bblayers.conf" <<EOF
BBPATH = "\${TOPDIR}"
BBFILES ?= ""
BBLAYERS = "$oe/meta $layer"
EOF
  cat >"$work/build/conf/local.conf" <<EOF
MACHINE = "qemuppc"
BB_NO_NETWORK = "1"
PREMIRRORS:prepend = "git://quarn.example.org/.* git://$work/BASENAME;protocol=file"
DL_DIR = "$work/downloads"
SSTATE_DIR = "$work/sstate"
TMPDIR = "$work/tmp"
BB_NUMBER_THREADS = "2"
BB_NUMBER_PARSE_THREADS = "2"
PARALLEL_MAKE = "-j 2"
# A prebuilt loader for native tools that OpenEmbedded downloads; none offline.
INHERIT:remove = "uninative"
EOF
  # BitBake refuses root unless the sanity checks are confirmed away.
  : >"$work/build/conf/sanity.conf"
  # BitBake wants the locale en_US.UTF-8: one of its own here, and Debian's
  # Python, which has what BitBake needs, first in the PATH.
  mkdir -p "$work/locale" "$work/python"
  localedef -i en_US -f UTF-8 "$work/locale/en_US.UTF-8" ||
    fail "openembedded: localedef cannot make en_US.UTF-8 (Debian package locales)"
  ln -s "$python" "$work/python/python3"
  bb() {
    (cd "$work/build" && env LOCPATH="$work/locale" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 \
      BB_ENV_PASSTHROUGH_ADDITIONS=LOCPATH BBPATH="$work/build" \
      PATH="$work/python:$work/bitbake-$oe_release/bin:$PATH" "$@")
  }

  bb bitbake -e quarn-tools >"$work/environment.log" 2>&1 || {
    tail -n 30 "$work/environment.log" >&2
    fail "openembedded: bitbake -e quarn-tools failed (log: $work/environment.log)"
  }
  for variable in PV SRCREV S; do
    echo "openembedded: bitbake -e quarn-tools: $(grep "^$variable=" "$work/environment.log")"
  done
  bb bitbake -b "$layer/recipes-quarn/quarn-tools/quarn-tools_git.bb" -c populate_lic \
    >"$work/tasks.log" 2>&1 || {
    tail -n 40 "$work/tasks.log" >&2
    fail "openembedded: fetch, unpack and populate_lic failed (log: $work/tasks.log)"
  }
  echo "openembedded: bitbake -b quarn-tools_git.bb -c populate_lic, its last lines:"
  tail -n 4 "$work/tasks.log" | sed 's/^/  /'

  # A release tag in SRCREV needs the network at every parse.
  broken=$work/meta-quarn/broken
  mkdir -p "$broken"
  sed 's/^SRCREV = .*/SRCREV = "v${PV}"/' "$oe_recipe" >"$broken/quarn-tools_git.bb"
  refused='Network access disabled through BB_NO_NETWORK.* ls-remote [^ ]*'
  if bb bitbake -e -b "$broken/quarn-tools_git.bb" >"$work/tag.log" 2>&1 ||
    ! grep -q "$refused" "$work/tag.log"; then
    tail -n 20 "$work/tag.log" >&2
    fail "openembedded: a tag in SRCREV parsed with BB_NO_NETWORK (log: $work/tag.log)"
  fi
  echo "openembedded: a tag in SRCREV does not parse offline: Network access disabled through" \
    "BB_NO_NETWORK ... $(grep -m 1 -o 'ls-remote [^ ]*' "$work/tag.log")"
}

for step in $steps; do
  started=$(date +%s)
  case $step in
    powerpc) image_build powerpc powerpc-linux-gnu ELF32 PowerPC "big endian" ;;
    mipsel) image_build mipsel mipsel-linux-gnu ELF32 "MIPS R3000" "little endian" ;;
    aarch64) image_build aarch64 aarch64-linux-gnu ELF64 AArch64 "little endian" ;;
    native) native_without_gtest ;;
    in-source) in_source_build ;;
    deb) deb_check ;;
    buildroot) buildroot_build ;;
    openembedded) openembedded_build ;;
    recipe-hash) recipe_hash ;;
    *)
      fail "unknown step $step (powerpc, mipsel, aarch64, native, in-source, deb, buildroot," \
        "openembedded, recipe-hash)"
      ;;
  esac
  # On standard error, so that recipe-hash prints its line alone.
  echo "image: step $step took $(($(date +%s) - started)) s" >&2
done
