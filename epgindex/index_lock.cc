// SPDX-License-Identifier: MIT
#include "epgindex/index_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epgindex/system_error.h"

namespace {

// One try at the lock file, from opening it to holding it.
struct Attempt {
  RunFile* lock;
  int dirFd;
  const char* name;
  bool removed;  // what was at the name and could be no lock file is gone
  int fd;
  struct stat opened;
  LockResult result;
};

enum Next : uint8_t { NEXT_DONE, NEXT_AGAIN, NEXT_WAIT };

// The lock is ours once the file we locked still has the name: the run
// before may have removed it while this one waited.
bool holdIfNamed(Attempt* a) {
  struct stat named;
  if (fstatat(a->dirFd, a->name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(named, a->opened)) {
    close(a->fd);
    return false;
  }
  holdLockFile(a->lock, a->dirFd, a->name, a->fd);
  a->result = LockResult{LOCK_HELD, 0};
  return true;
}

// Whether opening what is at the lock name failed because of what it is (a
// link, a file this user may not read, a socket or device), not for want of
// descriptors or memory, or an I/O error: a lock file that another run holds
// must not be removed for those.
bool cannotBeLock(int error) {
  return error == ELOOP || error == EACCES || error == ENXIO || error == ENODEV;
}

// Removes, once, what cannot be a lock file at the lock name: a link, a
// FIFO, a file this user cannot open. A lock file that any run made is a
// regular file that every user can open.
bool removeNonLock(Attempt* a) {
  struct stat info;
  if (a->removed || fstatat(a->dirFd, a->name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(info.st_mode)) {
    return false;
  }
  a->removed = true;
  return unlinkat(a->dirFd, a->name, 0) == 0;
}

// Opens the lock file, making it where there is none, and takes it if no
// other run holds it. Signals wait meanwhile: a lock file may be ours but
// not yet marked so.
Next openAndTry(Attempt* a) {
  SignalsHeld held;
  // No link is followed, no FIFO waited on, nothing truncated. An existing
  // file is opened without O_CREAT, which a sticky directory may refuse for
  // another user's file.
  a->fd = openat(a->dirFd, a->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (a->fd < 0 && errno == ENOENT) {
    a->fd = openat(a->dirFd, a->name,
                   O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (a->fd < 0 && errno == EEXIST) return NEXT_AGAIN;
    // Whatever the umask, runs of other users must be able to wait on it.
    if (a->fd >= 0) (void)fchmod(a->fd, 0644);
  }
  if (a->fd < 0) {
    int error = lastError();
    if (cannotBeLock(error) && removeNonLock(a)) return NEXT_AGAIN;
    a->result = LockResult{directoryRefuses(error) ? LOCK_REFUSED : LOCK_FAILED, error};
    return NEXT_DONE;
  }
  if (fstat(a->fd, &a->opened) != 0) {
    a->result = LockResult{LOCK_FAILED, lastError()};
    close(a->fd);
    return NEXT_DONE;
  }
  if (!S_ISREG(a->opened.st_mode)) {
    close(a->fd);
    if (removeNonLock(a)) return NEXT_AGAIN;
    a->result = LockResult{LOCK_FAILED, EEXIST};
    return NEXT_DONE;
  }
  if (flock(a->fd, LOCK_EX | LOCK_NB) == 0) return holdIfNamed(a) ? NEXT_DONE : NEXT_AGAIN;
  if (errno == EWOULDBLOCK) return NEXT_WAIT;
  a->result = LockResult{LOCK_FAILED, lastError()};
  close(a->fd);
  return NEXT_DONE;
}

}  // namespace

LockResult acquireIndexLock(RunFile* lock, int dirFd, const char* name) {
  Attempt a = {lock, dirFd, name, false, -1, {}, LockResult{LOCK_FAILED, 0}};
  for (;;) {
    Next next = openAndTry(&a);
    if (next == NEXT_DONE) return a.result;
    if (next == NEXT_AGAIN) continue;
    // Another run holds it: wait, and stay killable meanwhile.
    int error = waitForLock(a.fd);
    if (error != 0) {
      close(a.fd);
      return LockResult{LOCK_FAILED, error};
    }
    SignalsHeld held;
    if (holdIfNamed(&a)) return a.result;
  }
}

void releaseIndexLock(RunFile* lock) {
  // Removed while still held: a run waiting on it then finds it gone and
  // makes a new one.
  discardRunFile(lock);
}

int waitForLock(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return lastError();
  }
  return 0;
}
