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
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr IndexFile kBoth[] = {CHANNEL_INDEX, EVENT_INDEX};
constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kSuffixLength = 5;  // ".idxc", ".idxe"
constexpr size_t kTempLength = kSuffixLength + sizeof INDEX_TEMP_INFIX - 1 + INDEX_TEMP_DIGITS;

// What a signal handler may have to undo; only flags and fixed names.
IndexTargets* volatile signalTargets = nullptr;
volatile sig_atomic_t fdLive[2];  // fds[i] is open and not yet published
volatile sig_atomic_t lockLive;   // the lock file is ours to remove
// A directory that takes no new file: fds are the old indexes, rewritten in
// place.
volatile sig_atomic_t inPlace;

int failure() { return errno != 0 ? errno : EIO; }

// out = first followed by second; false when that does not fit a name.
bool join(char* out, const char* first, const char* second) {
  size_t a = strlen(first), b = strlen(second);
  if (a + b > NAME_MAX) return false;
  memcpy(out, first, a + 1);
  memcpy(out + a, second, b + 1);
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

// A file this run may take as its own: a regular file of the running user.
bool ours(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == geteuid(); }

// The directory takes no new file: read-only, or not ours to write.
bool directoryRefuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

const char kHex[] = "0123456789abcdef";

// splitmix64's finaliser: spreads the bits of x over the whole word.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Eight hexadecimal digits that differ between runs and between tries.
void tempDigits(char* out, uint32_t attempt) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t x = mix(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                   (static_cast<uint64_t>(getpid()) << 20) ^ attempt);
  for (size_t i = 0; i < INDEX_TEMP_DIGITS; ++i) out[i] = kHex[(x >> (4 * i)) & 15];
  out[INDEX_TEMP_DIGITS] = '\0';
}

// The stem of the temporaries and the lock: the schedule's own name where
// the endings fit after it, else sixteen digits made from the name.
void makeStem(char* out, const char* base) {
  size_t length = strlen(base);
  if (length + kTempLength <= NAME_MAX && length + sizeof INDEX_LOCK_SUFFIX - 1 <= NAME_MAX) {
    memcpy(out, base, length + 1);
    return;
  }
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (size_t i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<unsigned char>(base[i])) * 1099511628211ULL;
  }
  hash = mix(hash);
  for (size_t i = 0; i < 16; ++i) out[i] = kHex[(hash >> (4 * i)) & 15];
  out[16] = '\0';
}

// The permission bits the new index gets: those of the file it replaces when
// that file is this user's own, or what a newly created file would get. A
// file someone else put there must not make this user's index writable to
// others.
mode_t modeFor(const IndexTargets* t, IndexFile file) {
  struct stat info;
  if (fstatat(t->dirFd, t->names[file], &info, AT_SYMLINK_NOFOLLOW) == 0 && ours(info)) {
    return info.st_mode & 0777;
  }
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

constexpr uint32_t kTempAttempts = 64;

// A name of the temporaries' form for an index, different at each attempt.
bool tempName(const IndexTargets* t, IndexFile file, uint32_t attempt, char* out) {
  char ending[kTempLength + 1];
  memcpy(ending, indexSuffix(file), kSuffixLength);
  memcpy(ending + kSuffixLength, INDEX_TEMP_INFIX, sizeof INDEX_TEMP_INFIX - 1);
  tempDigits(ending + kSuffixLength + sizeof INDEX_TEMP_INFIX - 1, attempt);
  return join(out, t->stem, ending);
}

// A second name for the old event index, of the temporaries' form, where a
// file system cannot swap names: the way back should the channel index fail
// to take its name. Returns 0 or an errno value (ENOENT: no old index).
int keepOldEventIndex(const IndexTargets* t, char* backup) {
  for (uint32_t attempt = 0; attempt < kTempAttempts; ++attempt) {
    if (!tempName(t, EVENT_INDEX, attempt, backup)) return ENAMETOOLONG;
    if (linkat(t->dirFd, t->names[EVENT_INDEX], t->dirFd, backup, 0) == 0) return 0;
    if (errno != EEXIST) break;
  }
  int error = failure();
  backup[0] = '\0';
  return error;
}

int createTemporary(IndexTargets* t, IndexFile file) {
  // A directory at the name could never be replaced: say so before any work.
  struct stat info;
  if (fstatat(t->dirFd, t->names[file], &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode)) {
    return EISDIR;
  }
  mode_t mode = modeFor(t, file);
  for (uint32_t attempt = 0; attempt < kTempAttempts; ++attempt) {
    if (!tempName(t, file, attempt, t->temps[file])) return ENAMETOOLONG;
    SignalsHeld held;
    // Exclusive creation follows no link and takes over no file.
    int fd = openat(t->dirFd, t->temps[file],
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
  if (fstatat(t->dirFd, t->names[file], &named, AT_SYMLINK_NOFOLLOW) != 0) return failure();
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1) return EPERM;
  SignalsHeld held;
  int fd = openat(t->dirFd, t->names[file], O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
  inPlace = 1;
  return 0;
}

// Ends the file at what this run wrote.
int finishInPlace(int fd) {
  off_t length = lseek(fd, 0, SEEK_CUR);
  if (length < 0 || ftruncate(fd, length) != 0) return failure();
  return 0;
}

// Swaps two names, so that a failure further on can swap them back. The C
// library's wrapper where it has one (glibc 2.28 on), else the system call.
int exchange(int dirFd, const char* a, const char* b) {
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return renameat2(dirFd, a, dirFd, b, RENAME_EXCHANGE);
#elif defined(SYS_renameat2)
  return static_cast<int>(syscall(SYS_renameat2, dirFd, a, dirFd, b, RENAME_EXCHANGE));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Removes the lock file if the name still leads to the file this run holds:
// one that another run made meanwhile is not ours to remove. Safe in a
// signal handler.
void removeOwnLock(const IndexTargets* t) {
  struct stat held, named;
  if (fstat(t->lockFd, &held) == 0 &&
      fstatat(t->dirFd, t->lockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named)) {
    unlinkat(t->dirFd, t->lockName, 0);
  }
}

void onSignal(int sig) {
  int saved = errno;
  IndexTargets* t = signalTargets;
  if (t != nullptr) {
    for (IndexFile file : kBoth) {
      if (fdLive[file] == 0) continue;
      if (inPlace != 0) {
        empty(t->fds[file]);
      } else {
        unlinkat(t->dirFd, t->temps[file], 0);
      }
    }
    if (lockLive != 0) removeOwnLock(t);
  }
  errno = saved;
  // The handler was reset on entry: the signal now ends the program as it
  // would have without one, once this handler returns.
  raise(sig);
}

// The lock is ours once the file we locked still has the name: the run
// before may have removed it while this one waited.
bool lockStillNamed(IndexTargets* t, int fd, const struct stat& opened) {
  struct stat named;
  if (fstatat(t->dirFd, t->lockName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(named, opened)) {
    return false;
  }
  t->lockFd = fd;
  lockLive = 1;
  return true;
}

// Removes, once, what cannot be a lock file at the lock name: a link, a
// FIFO, a file this user cannot open. A lock file that any run made is a
// regular file that every user can open.
bool removeNonLock(IndexTargets* t, bool* removed) {
  struct stat info;
  if (*removed || fstatat(t->dirFd, t->lockName, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(info.st_mode)) {
    return false;
  }
  *removed = true;
  return unlinkat(t->dirFd, t->lockName, 0) == 0;
}

}  // namespace

int openIndexDirectory(IndexTargets* t, const char* schedulePath) {
  t->fds[CHANNEL_INDEX] = -1;
  t->fds[EVENT_INDEX] = -1;
  t->lockFd = -1;
  t->lockError = 0;
  inPlace = 0;
  t->dirFd = -1;
  t->temps[CHANNEL_INDEX][0] = '\0';
  t->temps[EVENT_INDEX][0] = '\0';
  const char* slash = strrchr(schedulePath, '/');
  const char* base = slash != nullptr ? slash + 1 : schedulePath;
  for (IndexFile file : kBoth) {
    if (!join(t->names[file], base, indexSuffix(file))) return ENAMETOOLONG;
  }
  makeStem(t->stem, base);
  if (!join(t->lockName, t->stem, INDEX_LOCK_SUFFIX)) return ENAMETOOLONG;
  char directory[PATH_MAX];
  if (slash == nullptr) {
    memcpy(directory, ".", 2);
  } else if (slash == schedulePath) {
    memcpy(directory, "/", 2);
  } else {
    size_t length = static_cast<size_t>(slash - schedulePath);
    if (length >= sizeof directory) return ENAMETOOLONG;
    memcpy(directory, schedulePath, length);
    directory[length] = '\0';
  }
  t->dirFd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return t->dirFd < 0 ? failure() : 0;
}

int lockIndexTargets(IndexTargets* t) {
  bool removed = false;
  for (;;) {
    int fd;
    struct stat opened;
    {
      // Signals wait while a lock file may be ours but not yet marked so.
      SignalsHeld held;
      // No link is followed, no FIFO waited on, nothing truncated. An
      // existing file is opened without O_CREAT, which a sticky directory
      // may refuse for another user's file.
      fd = openat(t->dirFd, t->lockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        fd = openat(t->dirFd, t->lockName,
                    O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        // Whatever the umask, runs of other users must be able to wait on it.
        if (fd >= 0) (void)fchmod(fd, 0644);
      }
      if (fd < 0) {
        int error = failure();
        if (removeNonLock(t, &removed)) continue;
        if (!directoryRefuses(error)) return error;
        t->lockError = error;
        return 0;
      }
      if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        if (removeNonLock(t, &removed)) continue;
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
  int fd = openat(t->dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  size_t stemLength = strlen(t->stem);
  const size_t infixLength = sizeof INDEX_TEMP_INFIX - 1;
  while (const struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strncmp(name, t->stem, stemLength) != 0) continue;
    const char* rest = name + stemLength;
    if (strncmp(rest, indexSuffix(CHANNEL_INDEX), kSuffixLength) != 0 &&
        strncmp(rest, indexSuffix(EVENT_INDEX), kSuffixLength) != 0) {
      continue;
    }
    rest += kSuffixLength;
    if (strncmp(rest, INDEX_TEMP_INFIX, infixLength) != 0) continue;
    rest += infixLength;
    size_t digits = strspn(rest, kHex);
    if (digits != INDEX_TEMP_DIGITS || rest[digits] != '\0') continue;
    struct stat info;
    if (fstatat(t->dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && ours(info)) {
      unlinkat(t->dirFd, name, 0);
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
      if (openInPlaceBoth(t, failed) == 0) return 0;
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
    if ((inPlace && finishInPlace(fd) != 0) || fdatasync(fd) != 0) {
      *failed = file;
      return failure();
    }
  }
  if (inPlace) {
    for (IndexFile file : kBoth) {
      SignalsHeld held;
      int error = close(t->fds[file]) != 0 ? failure() : 0;
      t->fds[file] = -1;
      fdLive[file] = 0;
      if (error != 0) {
        *failed = file;
        return error;
      }
    }
    return 0;
  }
  for (IndexFile file : kBoth) {
    // What is left is removed by discardIndexTargets.
    SignalsHeld held;
    int error = close(t->fds[file]) != 0 ? failure() : 0;
    t->fds[file] = -1;
    if (error != 0) {
      *failed = file;
      return error;
    }
  }
  // The event index first: whoever finds the new channel index, which
  // readers open first, then finds the new event index it points into. The
  // old event index is swapped out (or, where names cannot be swapped, kept
  // under a second name), so that a channel index that cannot take its name
  // leaves both old indexes as they were.
  SignalsHeld held;
  char backup[INDEX_NAME_MAX] = "";
  bool swapped = exchange(t->dirFd, t->temps[EVENT_INDEX], t->names[EVENT_INDEX]) == 0;
  bool absent = !swapped && errno == ENOENT;
  if (!swapped && !absent) absent = keepOldEventIndex(t, backup) == ENOENT;
  if (!swapped && renameat(t->dirFd, t->temps[EVENT_INDEX], t->dirFd, t->names[EVENT_INDEX]) != 0) {
    int error = failure();
    if (backup[0] != '\0') unlinkat(t->dirFd, backup, 0);
    *failed = EVENT_INDEX;
    *naming = true;
    return error;
  }
  if (renameat(t->dirFd, t->temps[CHANNEL_INDEX], t->dirFd, t->names[CHANNEL_INDEX]) != 0) {
    int error = failure();
    *failed = CHANNEL_INDEX;
    *naming = true;
    if (swapped) {
      // The old event index back at its name, the new one at the temporary.
      (void)exchange(t->dirFd, t->temps[EVENT_INDEX], t->names[EVENT_INDEX]);
    } else if (backup[0] != '\0') {
      (void)renameat(t->dirFd, backup, t->dirFd, t->names[EVENT_INDEX]);
      fdLive[EVENT_INDEX] = 0;
    } else if (absent) {
      unlinkat(t->dirFd, t->names[EVENT_INDEX], 0);
      fdLive[EVENT_INDEX] = 0;
    }
    // With neither a swap nor a second name (no hard links either), the new
    // event index stays: the file system offers no way back.
    return error;
  }
  fdLive[CHANNEL_INDEX] = 0;
  // The temporary now holds the old event index, or nothing.
  if (swapped) unlinkat(t->dirFd, t->temps[EVENT_INDEX], 0);
  if (backup[0] != '\0') unlinkat(t->dirFd, backup, 0);
  fdLive[EVENT_INDEX] = 0;
  // Makes the new names survive a power cut; some file systems cannot.
  (void)fsync(t->dirFd);
  return 0;
}

void discardIndexTargets(IndexTargets* t) {
  SignalsHeld held;
  for (IndexFile file : kBoth) {
    if (fdLive[file] != 0) {
      if (inPlace && t->fds[file] >= 0) {
        empty(t->fds[file]);
      } else if (!inPlace) {
        unlinkat(t->dirFd, t->temps[file], 0);
      }
    }
    if (t->fds[file] >= 0) close(t->fds[file]);
    t->fds[file] = -1;
    fdLive[file] = 0;
  }
}

void closeIndexTargets(IndexTargets* t) {
  SignalsHeld held;
  if (t->lockFd >= 0) {
    // Removed while still held: a run waiting on it then finds it gone and
    // makes a new one.
    removeOwnLock(t);
    lockLive = 0;
    close(t->lockFd);
    t->lockFd = -1;
  }
  signalTargets = nullptr;
  if (t->dirFd >= 0) close(t->dirFd);
  t->dirFd = -1;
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
  // Past a file size limit, write fails with EFBIG rather than the program
  // ending with its temporaries left behind.
  signal(SIGXFSZ, SIG_IGN);
}
