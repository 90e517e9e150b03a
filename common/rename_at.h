// SPDX-License-Identifier: MIT
// renameat2 with its flags (a rename that never replaces, or that swaps two
// names): the C library's wrapper where it has one (glibc 2.28 on), else the
// system call itself; ENOSYS where there is neither.
#ifndef QUARN_COMMON_RENAME_AT_H
#define QUARN_COMMON_RENAME_AT_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

inline int renameWithFlags(int fromDir, const char* from, int toDir, const char* to,
                           unsigned flags) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return renameat2(fromDir, from, toDir, to, flags);
#elif defined(SYS_renameat2)
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
#else
  (void)fromDir;
  (void)from;
  (void)toDir;
  (void)to;
  (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

#endif
