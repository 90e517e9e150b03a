# SPDX-License-Identifier: MIT
# The receivers' CPU families, sourced by the bench scripts: each family's
# target triplet ("" for the build machine) and qemu-user program. A family
# answers to its bench name and to its test preset's (native, ppc, arm).

triplet() {
  case $1 in
    x86-64 | native) echo "" ;;
    armhf | arm) echo arm-linux-gnueabihf ;;
    aarch64) echo aarch64-linux-gnu ;;
    mipsel) echo mipsel-linux-gnu ;;
    mips) echo mips-linux-gnu ;;
    powerpc | ppc) echo powerpc-linux-gnu ;;
    armel) echo arm-linux-gnueabi ;;
    *) echo unknown ;;
  esac
}

qemu() {
  case $1 in
    armhf | arm | armel) echo qemu-arm ;;
    aarch64) echo qemu-aarch64 ;;
    mipsel) echo qemu-mipsel ;;
    mips) echo qemu-mips ;;
    powerpc | ppc) echo qemu-ppc ;;
  esac
}
