// SPDX-License-Identifier: MIT
#include "epgindex/index_publish.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr IndexFile kBoth[] = {CHANNEL_INDEX, EVENT_INDEX};
constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What a signal handler may have to undo; only flags and fixed names.
IndexTargets* volatile signalTargets = nullptr;
volatile sig_atomic_t fdLive[2];  // fds[i] is open and not yet published
volatile sig_atomic_t lockLive;   // the lock file is ours to remove

int failure() { return errno != 0 ? errno : EIO; }

// out = first followed by second; false when that does not fit.
bool format(char* out, const char* first, const char* second) {
  size_t a = strlen(first), b = strlen(second);
  if (a + b >= INDEX_PATH_MAX) return false;
  memmove(out, first, a);
  memcpy(out + a, second, b);
  out[a + b] = '\0';
  return true;
}

// Empties a partial index rewritten in place; nothing more can be done if
// even that fails.
void empty(int fd) {
  if (ftruncate(fd, 0) != 0) return;
}

// Holds back the cleanup signals while names and flags change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory takes no new file: read-only, or not ours to write.
bool directoryRefuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Eight hexadecimal digits that differ between runs and between tries.
void tempDigits(char* out, uint32_t attempt) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               (static_cast<uint64_t>(getpid()) << 20) ^ attempt;
  // splitmix64's finaliser spreads the bits.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < INDEX_TEMP_DIGITS; ++i) out[i] = kHex[(x >> (4 * i)) & 15];
  out[INDEX_TEMP_DIGITS] = '\0';
}

// The permission bits the new index gets: those of the file it replaces, or
// what a newly created file would get.
mode_t modeFor(const char* name) {
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int createTemporary(IndexTargets* t, IndexFile file) {
  // A directory at the name could never be replaced: say so before any work.
  struct stat info;
  if (lstat(t->names[file], &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  mode_t mode = modeFor(t->names[file]);
  for (uint32_t attempt = 0; attempt < 64; ++attempt) {
    char digits[INDEX_TEMP_DIGITS + 1];
    tempDigits(digits, attempt);
    char suffix[sizeof INDEX_TEMP_INFIX + INDEX_TEMP_DIGITS];
    snprintf(suffix, sizeof suffix, "%s%s", INDEX_TEMP_INFIX, digits);
    if (!format(t->temps[file], t->names[file], suffix)) return ENAMETOOLONG;
    SignalsHeld held;
    // Exclusive creation follows no link and takes over no file.
    int fd = open(t->temps[file], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failure();
    }
    t->fds[file] = fd;
    fdLive[file] = 1;
    // File systems without permission bits refuse; the index is whole anyway.
    (void)fchmod(fd, mode);
    return 0;
  }
  return EEXIST;
}

// Opens an old index for rewriting where it stands: only a regular file with
// no other name, never through a link.
int openInPlace(IndexTargets* t, IndexFile file) {
  struct stat named, opened;
  if (lstat(t->names[file], &named) != 0) return failure();
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1) return EPERM;
  SignalsHeld held;
  int fd = open(t->names[file], O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure();
  if (fstat(fd, &opened) != 0 || !sameFile(named, opened) || !S_ISREG(opened.st_mode) ||
      opened.st_nlink != 1) {
    close(fd);
    return EPERM;
  }
  t->fds[file] = fd;
  fdLive[file] = 1;
  return 0;
}

void closeAll(IndexTargets* t) {
  SignalsHeld held;
  for (IndexFile file : kBoth) {
    if (t->fds[file] >= 0) close(t->fds[file]);
    t->fds[file] = -1;
    fdLive[file] = 0;
  }
}

int openInPlaceBoth(IndexTargets* t, IndexFile* failed) {
  for (IndexFile file : kBoth) {
    int error = openInPlace(t, file);
    if (error != 0) {
      *failed = file;
      closeAll(t);
      return error;
    }
  }
  // Without a lock file, the channel index itself is the lock: rewriting in
  // place never replaces it.
  if (t->lockFd < 0) {
    while (flock(t->fds[CHANNEL_INDEX], LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      *failed = CHANNEL_INDEX;
      int error = failure();
      closeAll(t);
      return error;
    }
  }
  t->inPlace = true;
  return 0;
}

// Ends the file at what this run wrote.
int finishInPlace(int fd) {
  off_t length = lseek(fd, 0, SEEK_CUR);
  if (length < 0 || ftruncate(fd, length) != 0) return failure();
  return 0;
}

void onSignal(int sig) {
  int saved = errno;
  IndexTargets* t = signalTargets;
  if (t != nullptr) {
    for (IndexFile file : kBoth) {
      if (fdLive[file] == 0) continue;
      if (t->inPlace) {
        empty(t->fds[file]);
      } else {
        unlink(t->temps[file]);
      }
    }
    if (lockLive != 0) unlink(t->lockName);
  }
  errno = saved;
  // The handler was reset on entry: the signal now ends the program as it
  // would have without one, once this handler returns.
  raise(sig);
}

}  // namespace

bool nameIndexTargets(IndexTargets* t, const char* schedulePath) {
  t->fds[CHANNEL_INDEX] = -1;
  t->fds[EVENT_INDEX] = -1;
  t->lockFd = -1;
  t->lockError = 0;
  t->inPlace = false;
  t->temps[CHANNEL_INDEX][0] = '\0';
  t->temps[EVENT_INDEX][0] = '\0';
  for (IndexFile file : kBoth) {
    if (!format(t->names[file], schedulePath, indexSuffix(file))) return false;
  }
  if (!format(t->lockName, schedulePath, INDEX_LOCK_SUFFIX)) return false;
  const char* slash = strrchr(schedulePath, '/');
  t->scheduleBase = slash != nullptr ? slash + 1 : schedulePath;
  if (slash == nullptr) return format(t->directory, ".", "");
  if (slash == schedulePath) return format(t->directory, "/", "");
  size_t length = static_cast<size_t>(slash - schedulePath);
  memcpy(t->directory, schedulePath, length);  // shorter than the names above
  t->directory[length] = '\0';
  return true;
}

// The lock is ours once the file we locked still has the name: the run
// before may have removed it while this one waited.
bool lockStillNamed(IndexTargets* t, int fd, const struct stat& opened) {
  struct stat named;
  if (lstat(t->lockName, &named) != 0 || !sameFile(named, opened)) return false;
  t->lockFd = fd;
  lockLive = 1;
  return true;
}

int lockIndexTargets(IndexTargets* t) {
  for (;;) {
    int fd;
    struct stat opened;
    {
      // Signals wait while a lock file may be ours but not yet marked so.
      SignalsHeld held;
      // No link is followed, no FIFO waited on, nothing truncated.
      fd = open(t->lockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) {
        int error = failure();
        if (!directoryRefuses(error)) return error;
        t->lockError = error;
        return 0;
      }
      if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return EEXIST;
      }
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (lockStillNamed(t, fd, opened)) return 0;
        close(fd);
        continue;
      }
      if (errno != EWOULDBLOCK) {
        int error = failure();
        close(fd);
        return error;
      }
    }
    // Another run holds it: wait, and stay killable meanwhile.
    while (flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int error = failure();
      close(fd);
      return error;
    }
    SignalsHeld held;
    if (lockStillNamed(t, fd, opened)) return 0;
    close(fd);
  }
}

void removeStaleTemporaries(const IndexTargets* t) {
  if (t->lockFd < 0) return;  // others may be at work on these names
  DIR* dir = opendir(t->directory);
  if (dir == nullptr) return;
  size_t baseLength = strlen(t->scheduleBase);
  const size_t infixLength = strlen(INDEX_TEMP_INFIX);
  while (const struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strncmp(name, t->scheduleBase, baseLength) != 0) continue;
    const char* rest = name + baseLength;
    if (strncmp(rest, indexSuffix(CHANNEL_INDEX), 5) != 0 &&
        strncmp(rest, indexSuffix(EVENT_INDEX), 5) != 0) {
      continue;
    }
    rest += 5;
    if (strncmp(rest, INDEX_TEMP_INFIX, infixLength) != 0) continue;
    rest += infixLength;
    size_t digits = strspn(rest, "0123456789abcdef");
    if (digits != INDEX_TEMP_DIGITS || rest[digits] != '\0') continue;
    char path[INDEX_PATH_MAX];
    int length = snprintf(path, sizeof path, "%s/%s", t->directory, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
      unlink(path);
    }
  }
  closedir(dir);
}

int openIndexTargets(IndexTargets* t, IndexFile* failed) {
  for (IndexFile file : kBoth) {
    int error = createTemporary(t, file);
    if (error == 0) continue;
    *failed = file;
    discardIndexTargets(t);
    if (directoryRefuses(error) && file == CHANNEL_INDEX) {
      // Where no new file can go, rewrite the old ones where they stand.
      IndexFile inPlaceFailed = CHANNEL_INDEX;
      if (openInPlaceBoth(t, &inPlaceFailed) == 0) return 0;
    }
    return error;
  }
  if (t->lockFd < 0) {
    // The temporaries could be made but the lock file could not.
    *failed = CHANNEL_INDEX;
    discardIndexTargets(t);
    return t->lockError;
  }
  return 0;
}

int publishIndexTargets(IndexTargets* t, IndexFile* failed, bool* naming) {
  *naming = false;
  for (IndexFile file : kBoth) {
    int fd = t->fds[file];
    if ((t->inPlace && finishInPlace(fd) != 0) || fdatasync(fd) != 0) {
      *failed = file;
      return failure();
    }
  }
  for (IndexFile file : kBoth) {
    // A failed close may be the first sign of lost data.
    // What is left is removed by discardIndexTargets.
    SignalsHeld held;
    int error = close(t->fds[file]) != 0 ? failure() : 0;
    t->fds[file] = -1;
    if (error != 0) {
      *failed = file;
      return error;
    }
  }
  if (t->inPlace) {
    fdLive[CHANNEL_INDEX] = 0;
    fdLive[EVENT_INDEX] = 0;
    return 0;
  }
  {
    // The event index first: whoever finds the new channel index, which
    // readers open first, then finds the new event index it points into.
    SignalsHeld held;
    const IndexFile order[] = {EVENT_INDEX, CHANNEL_INDEX};
    for (IndexFile file : order) {
      if (rename(t->temps[file], t->names[file]) != 0) {
        *failed = file;
        *naming = true;
        return failure();
      }
      fdLive[file] = 0;
    }
  }
  // Makes the new names survive a power cut; some file systems cannot.
  int dir = open(t->directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return 0;
}

void discardIndexTargets(IndexTargets* t) {
  SignalsHeld held;
  for (IndexFile file : kBoth) {
    if (fdLive[file] != 0) {
      if (t->inPlace && t->fds[file] >= 0) {
        empty(t->fds[file]);
      } else if (!t->inPlace) {
        unlink(t->temps[file]);
      }
    }
    if (t->fds[file] >= 0) close(t->fds[file]);
    t->fds[file] = -1;
    fdLive[file] = 0;
  }
}

void unlockIndexTargets(IndexTargets* t) {
  SignalsHeld held;
  if (t->lockFd >= 0) {
    // Removed while still held: a run waiting on it then finds it gone and
    // makes a new one.
    unlink(t->lockName);
    lockLive = 0;
    close(t->lockFd);
    t->lockFd = -1;
  }
}

void cleanUpOnSignals(IndexTargets* targets) {
  signalTargets = targets;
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
}
