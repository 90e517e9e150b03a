// SPDX-License-Identifier: MIT
// The policy of one run: its turn first, through the lock; then the mode,
// chosen once: temporaries renamed over the names, or where the directory
// takes no new file, the old indexes rewritten where they stand. Renamed,
// the event index takes its name first, with a way back should the channel
// index then fail to take its own.
#include "epgindex/index_publish.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epgindex/system_error.h"

namespace {

constexpr IndexFile kBoth[] = {CHANNEL_INDEX, EVENT_INDEX};
const JobResult kDone = jobResult(JOB_DONE);

// A temporary (or the lock) that cannot be made, or cannot take its name.
JobResult createFailed(IndexFile file, int error) { return jobResult(JOB_CREATE_FAILED, file, error); }

// Data that did not reach storage.
JobResult writeFailed(IndexFile file, int error) { return jobResult(JOB_WRITE_FAILED, file, error); }

// The permission bits the new index gets: those of the file it replaces when
// that file is this user's own, or what a newly created file would get. A
// file someone else put there must not make this user's index writable to
// others.
mode_t modeFor(const IndexPublication* p, IndexFile file) {
  struct stat info;
  if (fstatat(p->dirFd, p->names.index[file], &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      isOwnFile(info)) {
    return info.st_mode & 0777;
  }
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int createIndexTemp(IndexPublication* p, IndexFile file) {
  // A directory at the name could never be replaced: say so before any work.
  struct stat info;
  if (fstatat(p->dirFd, p->names.index[file], &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode)) {
    return EISDIR;
  }
  return createTemp(&p->files[file], p->dirFd, p->names.stem, file, modeFor(p, file));
}

// The channel temporary is made; the event temporary follows.
JobResult openByRename(IndexPublication* p) {
  IndexFile failed = EVENT_INDEX;
  int error = createIndexTemp(p, EVENT_INDEX);
  if (error == 0 && p->locked.status != LOCK_HELD) {
    // The temporaries could be made but the lock file could not.
    failed = CHANNEL_INDEX;
    error = p->locked.error;
  }
  if (error == 0) return kDone;
  abortPublication(p);
  return createFailed(failed, error);
}

// No temporary can be made (`refusal` says why): the old indexes are
// rewritten where they stand, but only when both are plain files.
JobResult openInPlace(IndexPublication* p, int refusal) {
  IndexFile failed = CHANNEL_INDEX;
  int error = 0;
  for (IndexFile file : kBoth) {
    failed = file;
    error = openOldIndex(&p->files[file], p->dirFd, p->names.index[file]);
    if (error != 0) break;
  }
  // Without a lock file, the channel index itself is the lock: rewriting in
  // place never replaces it.
  if (error == 0 && p->locked.status != LOCK_HELD) {
    failed = CHANNEL_INDEX;
    error = waitForLock(p->files[CHANNEL_INDEX].fd);
  }
  if (error != 0) {
    for (IndexFile file : kBoth) (void)closeRunFile(&p->files[file]);
    return createFailed(failed, refusal);
  }
  SignalsHeld held;  // from here on, a failure empties both
  for (IndexFile file : kBoth) rewriteInPlace(&p->files[file]);
  p->mode = PUBLISH_IN_PLACE;
  return kDone;
}

// How the old event index comes back should the channel index fail to take
// its name.
enum Back : uint8_t {
  BACK_SWAP,         // swap the names again
  BACK_SECOND_NAME,  // rename its second name back
  BACK_REMOVE,       // there was none: remove the new one
  BACK_NONE,         // the file system offers no way back
};

struct WayBack {
  Back how;
  char secondName[INDEX_NAME_MAX];
};

// Gives the new event index its name, swapping the old one out where names
// can be swapped, else keeping it under a second name.
int nameEventIndex(IndexPublication* p, WayBack* back) {
  RunFile* events = &p->files[EVENT_INDEX];
  const char* name = p->names.index[EVENT_INDEX];
  back->secondName[0] = '\0';
  int error = swapNames(events, name);
  if (error == 0) {
    back->how = BACK_SWAP;
    return 0;
  }
  back->how = BACK_REMOVE;  // ENOENT: no old event index
  if (error != ENOENT) {
    error = linkToTempName(p->dirFd, p->names.stem, EVENT_INDEX, name, back->secondName);
    back->how = error == 0 ? BACK_SECOND_NAME : error == ENOENT ? BACK_REMOVE : BACK_NONE;
  }
  error = renameOver(events, name);
  if (error != 0 && back->how == BACK_SECOND_NAME) unlinkat(p->dirFd, back->secondName, 0);
  return error;
}

// The channel index could not take its name: the old event index goes back
// to its own.
void goBack(IndexPublication* p, const WayBack& back) {
  const char* name = p->names.index[EVENT_INDEX];
  switch (back.how) {
    case BACK_SWAP:
      // The new event index is then at the temporary, which abort removes.
      (void)swapNames(&p->files[EVENT_INDEX], name);
      break;
    case BACK_SECOND_NAME:
      (void)renameat(p->dirFd, back.secondName, p->dirFd, name);
      break;
    case BACK_REMOVE:
      unlinkat(p->dirFd, name, 0);
      break;
    case BACK_NONE:
      // With neither a swap nor a second name (no hard links either), the
      // new event index stays.
      break;
  }
}

// The event index first: whoever finds the new channel index, which readers
// open first, then finds the new event index it points into; and a channel
// index that cannot take its name leaves both old indexes as they were.
JobResult giveNames(IndexPublication* p) {
  SignalsHeld held;
  WayBack back;
  int error = nameEventIndex(p, &back);
  if (error != 0) return createFailed(EVENT_INDEX, error);
  error = renameOver(&p->files[CHANNEL_INDEX], p->names.index[CHANNEL_INDEX]);
  if (error != 0) {
    goBack(p, back);
    return createFailed(CHANNEL_INDEX, error);
  }
  // The event temporary now holds the old event index, or nothing.
  if (back.how == BACK_SWAP) discardRunFile(&p->files[EVENT_INDEX]);
  if (back.how == BACK_SECOND_NAME) unlinkat(p->dirFd, back.secondName, 0);
  // Makes the new names survive a power cut; some file systems cannot.
  (void)fsync(p->dirFd);
  return kDone;
}

}  // namespace

JobResult beginPublication(IndexPublication* p, const char* schedulePath) {
  p->dirFd = -1;
  p->mode = PUBLISH_BY_RENAME;
  p->locked = LockResult{LOCK_FAILED, 0};
  initRunFile(&p->lock);
  for (IndexFile file : kBoth) initRunFile(&p->files[file]);
  int error = nameIndexes(&p->names, schedulePath);
  if (error == 0) p->dirFd = openScheduleDirectory(schedulePath, &error);
  if (error != 0) return createFailed(CHANNEL_INDEX, error);
  p->locked = acquireIndexLock(&p->lock, p->dirFd, p->names.lock);
  if (p->locked.status == LOCK_FAILED) return createFailed(CHANNEL_INDEX, p->locked.error);
  return kDone;
}

JobResult openIndexFiles(IndexPublication* p) {
  // Without the lock, others may be at work on these names.
  if (p->locked.status == LOCK_HELD) removeStaleTemps(p->dirFd, p->names.stem);
  int error = createIndexTemp(p, CHANNEL_INDEX);
  if (error == 0) return openByRename(p);
  if (directoryRefuses(error)) return openInPlace(p, error);
  return createFailed(CHANNEL_INDEX, error);
}

int publishIndexBytes(void* publication, IndexFile file, const char* bytes, size_t length) {
  return writeRunFile(&static_cast<IndexPublication*>(publication)->files[file], bytes, length);
}

JobResult completePublication(IndexPublication* p) {
  for (IndexFile file : kBoth) {
    int error = syncRunFile(&p->files[file]);
    if (error != 0) return writeFailed(file, error);
  }
  // Both are closed before either failure counts, with the signals held:
  // rewritten in place, both are whole once synced, and neither may then be
  // emptied without the other, by a signal or by a failed close.
  int errors[2] = {0, 0};
  {
    SignalsHeld held;
    for (IndexFile file : kBoth) errors[file] = closeRunFile(&p->files[file]);
  }
  for (IndexFile file : kBoth) {
    if (errors[file] != 0) return writeFailed(file, errors[file]);
  }
  // Rewritten in place, the indexes are whole at their names once closed.
  return p->mode == PUBLISH_IN_PLACE ? kDone : giveNames(p);
}

void abortPublication(IndexPublication* p) {
  for (IndexFile file : kBoth) discardRunFile(&p->files[file]);
}

void endPublication(IndexPublication* p) {
  releaseIndexLock(&p->lock);
  if (p->dirFd >= 0) close(p->dirFd);
  p->dirFd = -1;
}
