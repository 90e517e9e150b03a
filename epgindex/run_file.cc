// SPDX-License-Identifier: MIT
#include "epgindex/run_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/rename_at.h"
#include "epgindex/system_error.h"

namespace {

constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr uint32_t kTempAttempts = 64;

// The files with something to undo, for the signal handler: it is all the
// state that has to live outside the objects. Changed only with the signals
// held.
RunFile* volatile liveFiles = nullptr;
bool handlerInstalled = false;

void copyName(char* out, const char* name) {
  size_t length = strnlen(name, INDEX_NAME_MAX - 1);
  memcpy(out, name, length);
  out[length] = '\0';
}

// Removes the lock file if the name still leads to the file this run holds:
// one that another run made meanwhile is not ours to remove.
void removeOwnLock(const RunFile* t) {
  struct stat held, named;
  if (fstat(t->fd, &held) == 0 && fstatat(t->dirFd, t->name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(held, named)) {
    unlinkat(t->dirFd, t->name, 0);
  }
}

// What the file asks for; safe in a signal handler.
void undo(const RunFile* t) {
  if (t->undo == UNDO_REMOVE) unlinkat(t->dirFd, t->name, 0);
  // Nothing more can be done if even emptying fails.
  if (t->undo == UNDO_EMPTY && ftruncate(t->fd, 0) != 0) return;
  if (t->undo == UNDO_REMOVE_IF_OURS) removeOwnLock(t);
}

void onSignal(int sig) {
  int saved = errno;
  // The lock last: no other run starts on these names before the rest is
  // undone.
  for (RunFile* t = liveFiles; t != nullptr; t = t->next) {
    if (t->undo != UNDO_REMOVE_IF_OURS) undo(t);
  }
  for (RunFile* t = liveFiles; t != nullptr; t = t->next) {
    if (t->undo == UNDO_REMOVE_IF_OURS) undo(t);
  }
  errno = saved;
  // The handler was reset on entry: the signal now ends the program as it
  // would have without one, once this handler returns.
  raise(sig);
}

void installHandler() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kCleanupSignals) {
    struct sigaction previous;
    // A signal ignored by the caller stays ignored.
    if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  // Past a file size limit, write fails with EFBIG rather than the program
  // ending with its temporaries left behind.
  signal(SIGXFSZ, SIG_IGN);
  handlerInstalled = true;
}

// Puts the file on the handler's list, after the others: called with the
// signals held, as the file comes to have something to undo.
void track(RunFile* t, Undo undo) {
  if (!handlerInstalled) installHandler();
  t->undo = undo;
  RunFile* volatile* at = &liveFiles;
  while (*at != nullptr && *at != t) at = &(*at)->next;
  if (*at == t) return;
  t->next = nullptr;
  *at = t;
}

// Takes the file off the list, with nothing left to undo.
void untrack(RunFile* t) {
  t->undo = UNDO_NOTHING;
  for (RunFile* volatile* at = &liveFiles; *at != nullptr; at = &(*at)->next) {
    if (*at == t) {
      *at = t->next;
      break;
    }
  }
  t->next = nullptr;
}

// Ends the file at what this run wrote.
int endAtOffset(int fd) {
  off_t length = lseek(fd, 0, SEEK_CUR);
  if (length < 0 || ftruncate(fd, length) != 0) return lastError();
  return 0;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool isOwnFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void initRunFile(RunFile* t) {
  t->undo = UNDO_NOTHING;
  t->dirFd = -1;
  t->fd = -1;
  t->name[0] = '\0';
  t->next = nullptr;
}

int createTemp(RunFile* t, int dirFd, const char* stem, IndexFile index, mode_t mode) {
  t->dirFd = dirFd;
  for (uint32_t attempt = 0; attempt < kTempAttempts; ++attempt) {
    if (!tempName(t->name, stem, index, attempt)) return ENAMETOOLONG;
    SignalsHeld held;
    int fd = openat(dirFd, t->name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return lastError();
    }
    t->fd = fd;
    track(t, UNDO_REMOVE);
    // File systems without permission bits refuse; the index is whole anyway.
    (void)fchmod(fd, mode);
    return 0;
  }
  return EEXIST;
}

int openOldIndex(RunFile* t, int dirFd, const char* name) {
  t->dirFd = dirFd;
  copyName(t->name, name);
  struct stat named, opened;
  if (fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1) return EPERM;
  SignalsHeld held;
  int fd = openat(dirFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastError();
  if (fstat(fd, &opened) != 0 || !sameFile(named, opened) || !S_ISREG(opened.st_mode) ||
      opened.st_nlink != 1) {
    close(fd);
    return EPERM;
  }
  t->fd = fd;
  return 0;
}

void rewriteInPlace(RunFile* t) {
  SignalsHeld held;
  if (t->fd >= 0 && t->undo == UNDO_NOTHING) track(t, UNDO_EMPTY);
}

void holdLockFile(RunFile* t, int dirFd, const char* name, int fd) {
  SignalsHeld held;
  t->dirFd = dirFd;
  t->fd = fd;
  copyName(t->name, name);
  track(t, UNDO_REMOVE_IF_OURS);
}

int writeRunFile(RunFile* t, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(t->fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (n == 0) return EIO;  // no progress: give up rather than spin
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int syncRunFile(RunFile* t) {
  if (t->undo == UNDO_EMPTY && endAtOffset(t->fd) != 0) return lastError();
  return fdatasync(t->fd) != 0 ? lastError() : 0;
}

int closeRunFile(RunFile* t) {
  SignalsHeld held;
  int error = t->fd >= 0 && close(t->fd) != 0 ? lastError() : 0;
  t->fd = -1;
  if (t->undo != UNDO_REMOVE) untrack(t);
  return error;
}

int swapNames(RunFile* t, const char* name) {
  int swapped = renameWithFlags(t->dirFd, t->name, t->dirFd, name, RENAME_EXCHANGE);
  return swapped != 0 ? lastError() : 0;
}

int renameOver(RunFile* t, const char* name) {
  SignalsHeld held;
  if (renameat(t->dirFd, t->name, t->dirFd, name) != 0) return lastError();
  untrack(t);
  return 0;
}

void discardRunFile(RunFile* t) {
  SignalsHeld held;
  undo(t);
  if (t->fd >= 0) close(t->fd);
  t->fd = -1;
  untrack(t);
}

void removeStaleTemps(int dirFd, const char* stem) {
  int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  while (const struct dirent* entry = readdir(dir)) {
    struct stat info;
    if (isTempName(entry->d_name, stem) &&
        fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && isOwnFile(info)) {
      unlinkat(dirFd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

int linkToTempName(int dirFd, const char* stem, IndexFile index, const char* name, char* out) {
  for (uint32_t attempt = 0; attempt < kTempAttempts; ++attempt) {
    if (!tempName(out, stem, index, attempt)) return ENAMETOOLONG;
    if (linkat(dirFd, name, dirFd, out, 0) == 0) return 0;
    if (errno != EEXIST) break;
  }
  int error = lastError();
  out[0] = '\0';
  return error;
}
