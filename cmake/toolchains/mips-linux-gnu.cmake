# SPDX-License-Identifier: MIT
# Cross build for mips-linux-gnu (big-endian MIPS) with Debian's cross compiler; tests run under
# qemu-mips with the target's library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(QUARN_TARGET_TRIPLET mips-linux-gnu)
set(QUARN_QEMU qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
