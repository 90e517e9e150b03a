// SPDX-License-Identifier: MIT
// Runs on the same schedule name take turns through a lock file beside the
// indexes, "<stem>.idxlock": an flock on a file that every user can open, so
// that runs of root and of the add-on's user wait for each other too.
#ifndef QUARN_EPGINDEX_INDEX_LOCK_H
#define QUARN_EPGINDEX_INDEX_LOCK_H

#include <stdint.h>

#include "epgindex/run_file.h"

enum LockStatus : uint8_t {
  LOCK_HELD,     // this run's turn; the lock file is removed at release
  LOCK_REFUSED,  // the directory takes no new file: no lock file can be made
  LOCK_FAILED,
};

struct LockResult {
  LockStatus status;
  int error;  // errno value, for LOCK_REFUSED and LOCK_FAILED
};

// Waits for other runs to give up the lock file `name`, then holds it. What
// cannot be a lock file at the name (a link, a FIFO) is removed, once.
LockResult acquireIndexLock(RunFile* lock, int dirFd, const char* name);

// Gives up the lock, removing the lock file unless another run's file has
// taken the name meanwhile. Nothing happens when it is not held.
void releaseIndexLock(RunFile* lock);

// Waits for an exclusive flock on `fd`, through interruptions, staying
// killable meanwhile; returns 0 or an errno value.
int waitForLock(int fd);

#endif
