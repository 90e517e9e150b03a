// SPDX-License-Identifier: MIT
// Fault injection for end-to-end tests: preloaded into a program under test
// (LD_PRELOAD), it makes chosen calls fail. Set by environment variables that
// only it reads:
//   QUARN_FAULT_OPEN=PATH        opening PATH (open, fopen) fails with EACCES ...
//   QUARN_FAULT_OPEN_ERRNO=N     ... or with errno N (both)
//   QUARN_FAULT_WRITE=PATH       writing to PATH fails with ENOSPC once ...
//   QUARN_FAULT_WRITE_AFTER=N    ... N bytes went to it (default 0)
//   QUARN_FAULT_SYNC=PATH        fdatasync and fsync of PATH fail with EIO
//   QUARN_FAULT_RENAME=PATH      renaming a file to PATH (rename, renameat,
//                                renameat2) fails with EBUSY
//   QUARN_FAULT_UNSUPPORTED=CALLS these of "renameat2,link" fail as where the
//                                file system lacks them: EINVAL, EPERM
//   QUARN_FAULT_APPEAR=PATH      just before the program's first renameat2,
//                                link or creation (O_CREAT) onto PATH, a file
//                                holding "appeared\n" turns up there ...
//   QUARN_FAULT_APPEAR_LINK=TARGET ... or a symbolic link to TARGET ...
//   QUARN_FAULT_APPEAR_HARDLINK=TARGET ... or a second name of TARGET
//   QUARN_FAULT_TRACE=FILE       each open for writing or creation, sync, close,
//                                rename and exchange of the program is appended
//                                to FILE as a line: "open PATH", "fdatasync
//                                PATH", "exchange PATH PATH", ...
//   QUARN_FAULT_READ=PATH        reading PATH fails with EIO once ...
//   QUARN_FAULT_READ_AFTER=N     ... N bytes of it were delivered (default 0)
//   QUARN_FAULT_MAP=PATH         mapping PATH (mmap) fails with ENODEV, as on a
//                                file system without mmap, once ...
//   QUARN_FAULT_MAP_AFTER=N      ... N mappings of it were made (default 0);
//                                a PATH of QUARN_FAULT_READ is never mapped
//   QUARN_FAULT_MALLOC_AFTER=N   the program's own malloc calls after the
//                                first N fail; the C library's own allocations
//                                (stdio buffers, time zones) go through
//   QUARN_FAULT_CLOSE=PATH       closing PATH (close, or fclose of the stream
//                                on it) fails with EIO, the descriptor closed
//                                all the same (as NFS and quotas report at close)
//   QUARN_FAULT_TRUNCATE=PATH    the first ftruncate of PATH fails with EIO
//   QUARN_FAULT_FLOCK=PATH       an flock on PATH that would wait fails with
//                                ENOLCK
//   QUARN_FAULT_RENAME_SIGNAL=PATH SIGTERM comes just after the first rename
//                                or exchange onto PATH
//   QUARN_FAULT_STDOUT_LINES=1   standard output is line-buffered, as under
//                                stdbuf -oL
// Paths are compared as the program passes them; a PATH ending in "*" stands
// for every path that begins with what comes before it, and "A|B" for either. glibc's stdio reads through
// calls that cannot be interposed, so a faulty PATH opened with fopen is
// handed out as a cookie stream over the file, whose reads the shim makes.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char* setting(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// One pattern of a list against a path.
bool matches(const char* pattern, size_t length, const char* path) {
  if (length > 0 && pattern[length - 1] == '*') return strncmp(pattern, path, length - 1) == 0;
  return strlen(path) == length && strncmp(pattern, path, length) == 0;
}

bool named(const char* variable, const char* path) {
  const char* wanted = setting(variable);
  if (wanted == nullptr || path == nullptr) return false;
  for (;;) {
    const char* bar = strchr(wanted, '|');
    size_t length = bar != nullptr ? static_cast<size_t>(bar - wanted) : strlen(wanted);
    if (matches(wanted, length, path)) return true;
    if (bar == nullptr) return false;
    wanted = bar + 1;
  }
}

long number(const char* variable, long fallback) {
  const char* value = setting(variable);
  return value != nullptr ? strtol(value, nullptr, 10) : fallback;
}

// The real functions, found on first use.
template <typename F>
F next(F* slot, const char* name) {
  if (*slot == nullptr) *slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  return *slot;
}

// Straight to the kernel: neither these calls nor what they do count as the
// program's.
int kernelOpen(const char* path, int flags, mode_t mode) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
ssize_t kernelRead(int fd, void* buffer, size_t size) {
  return syscall(SYS_read, fd, buffer, size);
}

// --- reads that fail after a number of bytes ---------------------------------

struct FaultyFile {
  int fd = -1;  // -1: slot free
  long delivered = 0;
  FILE* stream = nullptr;  // for a file opened with fopen
};

FaultyFile faulty[8];

FaultyFile* findByFd(int fd) {
  for (FaultyFile& f : faulty) {
    if (f.fd >= 0 && f.fd == fd && f.stream == nullptr) return &f;
  }
  return nullptr;
}

FaultyFile* track(int fd) {
  for (FaultyFile& f : faulty) {
    if (f.fd < 0) {
      f.fd = fd;
      f.delivered = 0;
      f.stream = nullptr;
      return &f;
    }
  }
  return nullptr;
}

// At most what is left before the fault, then EIO.
ssize_t faultyRead(FaultyFile* f, void* buffer, size_t size) {
  long limit = number("QUARN_FAULT_READ_AFTER", 0);
  if (f->delivered >= limit) {
    errno = EIO;
    return -1;
  }
  size_t left = static_cast<size_t>(limit - f->delivered);
  ssize_t n = kernelRead(f->fd, buffer, size < left ? size : left);
  if (n > 0) f->delivered += n;
  return n;
}

ssize_t cookieRead(void* cookie, char* buffer, size_t size) {
  return faultyRead(static_cast<FaultyFile*>(cookie), buffer, size);
}

int cookieClose(void* cookie) {
  FaultyFile* f = static_cast<FaultyFile*>(cookie);
  int result = static_cast<int>(syscall(SYS_close, f->fd));
  f->fd = -1;
  f->stream = nullptr;
  return result;
}

// --- files written, by descriptor --------------------------------------------

struct WrittenFile {
  int fd = -1;  // -1: slot free
  long written = 0;
  char path[1024];
};

WrittenFile written[16];

WrittenFile* writtenByFd(int fd) {
  for (WrittenFile& f : written) {
    if (f.fd >= 0 && f.fd == fd) return &f;
  }
  return nullptr;
}

// One line to the trace file, through the kernel alone.
void trace(const char* what, const char* path, const char* second = nullptr) {
  const char* file = setting("QUARN_FAULT_TRACE");
  if (file == nullptr || path == nullptr) return;
  char line[1100];
  int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, path, second != nullptr ? " " : "",
                   second != nullptr ? second : "");
  if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return;
  int fd = kernelOpen(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (syscall(SYS_write, fd, line, static_cast<size_t>(n)) < 0) errno = 0;
  syscall(SYS_close, fd);
}

void noteOpened(const char* path, int flags, int fd) {
  if (fd < 0 || ((flags & O_ACCMODE) == O_RDONLY && (flags & O_CREAT) == 0)) return;
  trace("open", path);
  for (WrittenFile& f : written) {
    if (f.fd < 0) {
      f.fd = fd;
      f.written = 0;
      snprintf(f.path, sizeof f.path, "%s", path);
      return;
    }
  }
}

// --- other processes and file systems that lack a call ------------------------

bool isUnsupported(const char* call) {
  size_t length = strlen(call);
  for (const char* p = setting("QUARN_FAULT_UNSUPPORTED"); p != nullptr; p = strchr(p, ',')) {
    if (*p == ',') ++p;
    if (strncmp(p, call, length) == 0 && (p[length] == ',' || p[length] == '\0')) return true;
  }
  return false;
}

bool appeared = false;

// Makes the file or link of QUARN_FAULT_APPEAR, once, behind the program's back.
void appear(const char* path) {
  if (appeared || !named("QUARN_FAULT_APPEAR", path)) return;
  appeared = true;
  if (const char* target = setting("QUARN_FAULT_APPEAR_LINK")) {
    syscall(SYS_symlinkat, target, AT_FDCWD, path);
    return;
  }
  if (const char* target = setting("QUARN_FAULT_APPEAR_HARDLINK")) {
    syscall(SYS_linkat, AT_FDCWD, target, AT_FDCWD, path, 0);
    return;
  }
  int fd = kernelOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (syscall(SYS_write, fd, "appeared\n", 9) < 0) errno = 0;
  syscall(SYS_close, fd);
}

// A path as the program names it, made whole where it is relative to a
// directory descriptor, so that faults and the trace see full paths.
struct Resolved {
  char path[1024];
};

Resolved resolve(int dirFd, const char* path) {
  Resolved r;
  r.path[0] = '\0';
  if (path == nullptr) return r;
  if (path[0] == '/' || dirFd == AT_FDCWD) {
    snprintf(r.path, sizeof r.path, "%s", path);
    return r;
  }
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
  char directory[1024];
  ssize_t n = readlink(link, directory, sizeof directory - 1);
  directory[n > 0 ? n : 0] = '\0';
  size_t a = strlen(directory), b = strlen(path);
  if (a + 1 + b >= sizeof r.path) return r;
  memcpy(r.path, directory, a);
  r.path[a] = '/';
  memcpy(r.path + a + 1, path, b + 1);
  return r;
}

// --- closes, truncations, waits for locks, renames: the publication's faults ---

// The path a descriptor stands for, from /proc/self/fd.
Resolved pathOf(int fd) {
  Resolved r;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, r.path, sizeof r.path - 1);
  r.path[n > 0 ? n : 0] = '\0';
  return r;
}

bool truncateFailed = false, renameSignalled = false;

// After the real rename onto `to` of a renaming call `result`.
void signalAfterRename(int result, const char* to) {
  if (result != 0 || renameSignalled || !named("QUARN_FAULT_RENAME_SIGNAL", to)) return;
  renameSignalled = true;
  raise(SIGTERM);  // held back if the program holds the signal meanwhile
}

int truncateFile(int fd) {
  if (truncateFailed || !named("QUARN_FAULT_TRUNCATE", pathOf(fd).path)) return 0;
  truncateFailed = true;
  errno = EIO;
  return -1;
}

// The descriptor of the file of QUARN_FAULT_MAP, and the mappings made of it.
int mapFd = -1;
long mappings = 0;

int openFile(const char* name, const char* path, int flags, mode_t mode) {
  if (named("QUARN_FAULT_OPEN", path)) {
    errno = static_cast<int>(number("QUARN_FAULT_OPEN_ERRNO", EACCES));
    return -1;
  }
  if (named("QUARN_FAULT_READ", path)) {
    int fd = kernelOpen(path, flags, mode);
    if (fd >= 0) track(fd);
    return fd;
  }
  if ((flags & O_CREAT) != 0) appear(path);
  using Open = int (*)(const char*, int, ...);
  static Open real[2];
  int fd = next(&real[strcmp(name, "open") == 0 ? 0 : 1], name)(path, flags, mode);
  noteOpened(path, flags, fd);
  if (fd >= 0 && named("QUARN_FAULT_MAP", path)) mapFd = fd;
  return fd;
}

FILE* openStream(const char* name, const char* path, const char* mode) {
  if (named("QUARN_FAULT_OPEN", path)) {
    errno = static_cast<int>(number("QUARN_FAULT_OPEN_ERRNO", EACCES));
    return nullptr;
  }
  if (named("QUARN_FAULT_READ", path)) {
    int fd = kernelOpen(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    FaultyFile* f = track(fd);
    cookie_io_functions_t io = {cookieRead, nullptr, nullptr, cookieClose};
    FILE* stream = f != nullptr ? fopencookie(f, mode, io) : nullptr;
    if (stream == nullptr) {
      syscall(SYS_close, fd);
      if (f != nullptr) f->fd = -1;
      errno = EMFILE;
      return nullptr;
    }
    f->stream = stream;
    return stream;
  }
  using Fopen = FILE* (*)(const char*, const char*);
  static Fopen real[2];
  return next(&real[strcmp(name, "fopen") == 0 ? 0 : 1], name)(path, mode);
}

mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// --- allocations of the program --------------------------------------------

// The address range of the main program's code, from its program headers.
uintptr_t programStart = 0, programEnd = 0;

int findProgram(struct dl_phdr_info* info, size_t, void*) {
  // The first object is the program itself.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (programStart == 0 || start < programStart) programStart = start;
    if (start + segment.p_memsz > programEnd) programEnd = start + segment.p_memsz;
  }
  return 1;
}

bool fromProgram(void* caller) {
  if (programEnd == 0) dl_iterate_phdr(findProgram, nullptr);
  uintptr_t address = reinterpret_cast<uintptr_t>(caller);
  return address >= programStart && address < programEnd;
}

// While dlsym looks for the real malloc it may allocate: from here.
alignas(16) char early[4096];
size_t earlyUsed = 0;
bool resolving = false;

bool isEarly(void* p) {
  return static_cast<char*>(p) >= early && static_cast<char*>(p) < early + sizeof early;
}

using Malloc = void* (*)(size_t);
using Free = void (*)(void*);
Malloc realMalloc = nullptr;
Free realFree = nullptr;

void resolveAllocator() {
  resolving = true;
  realMalloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
  realFree = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
}

long programMallocs = 0;

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  return openFile("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  return openFile("open64", path, flags, mode);
}

// What _FORTIFY_SOURCE calls instead of open without a mode.
int __open_2(const char* path, int flags) { return openFile("open", path, flags, 0); }
int __open64_2(const char* path, int flags) { return openFile("open64", path, flags, 0); }

// openat and its fortified forms: the faults, the trace and the real call.
int openAtFile(const char* name, int dirFd, const char* path, int flags, mode_t mode) {
  const Resolved full = resolve(dirFd, path);
  if (named("QUARN_FAULT_OPEN", full.path)) {
    errno = static_cast<int>(number("QUARN_FAULT_OPEN_ERRNO", EACCES));
    return -1;
  }
  if ((flags & O_CREAT) != 0) appear(full.path);
  using OpenAt = int (*)(int, const char*, int, ...);
  static OpenAt real[2];
  int fd = next(&real[strcmp(name, "openat") == 0 ? 0 : 1], name)(dirFd, path, flags, mode);
  noteOpened(full.path, flags, fd);
  return fd;
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  return openAtFile("openat", dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeOf(flags, args);
  va_end(args);
  return openAtFile("openat64", dirFd, path, flags, mode);
}

int __openat_2(int dirFd, const char* path, int flags) {
  return openAtFile("openat", dirFd, path, flags, 0);
}
int __openat64_2(int dirFd, const char* path, int flags) {
  return openAtFile("openat64", dirFd, path, flags, 0);
}

FILE* fopen(const char* path, const char* mode) { return openStream("fopen", path, mode); }
FILE* fopen64(const char* path, const char* mode) { return openStream("fopen64", path, mode); }

ssize_t read(int fd, void* buffer, size_t size) {
  if (FaultyFile* f = findByFd(fd)) return faultyRead(f, buffer, size);
  using Read = ssize_t (*)(int, void*, size_t);
  static Read real;
  return next(&real, "read")(fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t bufferSize) {
  if (FaultyFile* f = findByFd(fd)) {
    return faultyRead(f, buffer, size < bufferSize ? size : bufferSize);
  }
  using ReadChk = ssize_t (*)(int, void*, size_t, size_t);
  static ReadChk real;
  return next(&real, "__read_chk")(fd, buffer, size, bufferSize);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  WrittenFile* f = writtenByFd(fd);
  if (f != nullptr && named("QUARN_FAULT_WRITE", f->path)) {
    long left = number("QUARN_FAULT_WRITE_AFTER", 0) - f->written;
    if (left <= 0) {
      errno = ENOSPC;
      return -1;
    }
    if (size > static_cast<size_t>(left)) size = static_cast<size_t>(left);
  }
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real;
  ssize_t n = next(&real, "write")(fd, buffer, size);
  if (f != nullptr && n > 0) f->written += n;
  return n;
}

int fdatasync(int fd) {
  WrittenFile* f = writtenByFd(fd);
  trace("fdatasync", f != nullptr ? f->path : pathOf(fd).path);
  if (f != nullptr && named("QUARN_FAULT_SYNC", f->path)) {
    errno = EIO;
    return -1;
  }
  using Sync = int (*)(int);
  static Sync real;
  return next(&real, "fdatasync")(fd);
}

int fsync(int fd) {
  WrittenFile* f = writtenByFd(fd);
  trace("fsync", f != nullptr ? f->path : pathOf(fd).path);  // a directory's too
  if (f != nullptr && named("QUARN_FAULT_SYNC", f->path)) {
    errno = EIO;
    return -1;
  }
  using Sync = int (*)(int);
  static Sync real;
  return next(&real, "fsync")(fd);
}

int rename(const char* from, const char* to) {
  trace("rename", from, to);
  if (named("QUARN_FAULT_RENAME", to)) {
    errno = EBUSY;
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  static Rename real;
  int result = next(&real, "rename")(from, to);
  signalAfterRename(result, to);
  return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  const Resolved fullFrom = resolve(fromDir, from), fullTo = resolve(toDir, to);
  trace("rename", fullFrom.path, fullTo.path);
  if (named("QUARN_FAULT_RENAME", fullTo.path)) {
    errno = EBUSY;
    return -1;
  }
  using RenameAt = int (*)(int, const char*, int, const char*);
  static RenameAt real;
  int result = next(&real, "renameat")(fromDir, from, toDir, to);
  signalAfterRename(result, fullTo.path);
  return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  const Resolved fullFrom = resolve(fromDir, from), fullTo = resolve(toDir, to);
  if (isUnsupported("renameat2")) {
    errno = EINVAL;
    return -1;
  }
  trace((flags & RENAME_EXCHANGE) != 0 ? "exchange" : "renameat2", fullFrom.path, fullTo.path);
  if (named("QUARN_FAULT_RENAME", fullTo.path)) {
    errno = EBUSY;
    return -1;
  }
  appear(fullTo.path);
  using Rename = int (*)(int, const char*, int, const char*, unsigned);
  static Rename real;
  int result = next(&real, "renameat2")(fromDir, from, toDir, to, flags);
  signalAfterRename(result, fullTo.path);
  return result;
}

int link(const char* from, const char* to) {
  if (isUnsupported("link")) {
    errno = EPERM;
    return -1;
  }
  appear(to);
  using Link = int (*)(const char*, const char*);
  static Link real;
  return next(&real, "link")(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (isUnsupported("link")) {
    errno = EPERM;
    return -1;
  }
  appear(resolve(toDir, to).path);
  using LinkAt = int (*)(int, const char*, int, const char*, int);
  static LinkAt real;
  return next(&real, "linkat")(fromDir, from, toDir, to, flags);
}

// Whether a mapping of fd is to fail.
bool mapFails(int fd) {
  if (fd < 0) return false;
  if (findByFd(fd) != nullptr) return true;  // its reads are the faulty ones
  if (fd != mapFd) return false;
  return mappings++ >= number("QUARN_FAULT_MAP_AFTER", 0);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (mapFails(fd)) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  using Map = void* (*)(void*, size_t, int, int, int, off_t);
  static Map real;
  return next(&real, "mmap")(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  if (mapFails(fd)) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  using Map = void* (*)(void*, size_t, int, int, int, off64_t);
  static Map real;
  return next(&real, "mmap64")(address, length, protection, flags, fd, offset);
}

int close(int fd) {
  if (fd >= 0 && fd == mapFd) mapFd = -1;
  if (FaultyFile* f = findByFd(fd)) f->fd = -1;
  bool signal = false, fails = false;
  if (WrittenFile* f = writtenByFd(fd)) {
    trace("close", f->path);
    signal = named("QUARN_FAULT_CLOSE_SIGNAL", f->path);
    fails = named("QUARN_FAULT_CLOSE", f->path);
    f->fd = -1;
  }
  using Close = int (*)(int);
  static Close real;
  int result = next(&real, "close")(fd);
  // As if SIGTERM came the moment the file was closed.
  if (signal) raise(SIGTERM);
  if (fails && result == 0) {
    errno = EIO;
    result = -1;
  }
  return result;
}

// glibc's fclose closes through a call of its own, out of the shim's reach.
int fclose(FILE* stream) {
  const bool fails = stream != nullptr && named("QUARN_FAULT_CLOSE", pathOf(fileno(stream)).path);
  using Fclose = int (*)(FILE*);
  static Fclose real;
  int result = next(&real, "fclose")(stream);
  if (fails && result == 0) {
    errno = EIO;
    result = EOF;
  }
  return result;
}

__attribute__((constructor)) void lineBufferedOutput() {
  if (setting("QUARN_FAULT_STDOUT_LINES") != nullptr) setvbuf(stdout, nullptr, _IOLBF, 0);
}

// --- truncations and waits for locks -------------------------------------------

int ftruncate(int fd, off_t length) {
  if (truncateFile(fd) != 0) return -1;
  using Truncate = int (*)(int, off_t);
  static Truncate real;
  return next(&real, "ftruncate")(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (truncateFile(fd) != 0) return -1;
  using Truncate = int (*)(int, off64_t);
  static Truncate real;
  return next(&real, "ftruncate64")(fd, length);
}

int flock(int fd, int operation) {
  if ((operation & LOCK_NB) == 0 && (operation & LOCK_UN) == 0 &&
      named("QUARN_FAULT_FLOCK", pathOf(fd).path)) {
    errno = ENOLCK;
    return -1;
  }
  using Flock = int (*)(int, int);
  static Flock real;
  return next(&real, "flock")(fd, operation);
}

// A cookie stream has no descriptor of its own: give the file's, so that
// fstat on it still tells a file from a directory.
int fileno(FILE* stream) {
  for (const FaultyFile& f : faulty) {
    if (f.stream != nullptr && f.stream == stream) return f.fd;
  }
  using Fileno = int (*)(FILE*);
  static Fileno real;
  return next(&real, "fileno")(stream);
}

void* malloc(size_t size) {
  if (realMalloc == nullptr) {
    if (resolving) {
      size_t rounded = (size + 15) & ~static_cast<size_t>(15);
      if (rounded > sizeof early - earlyUsed) return nullptr;
      void* p = early + earlyUsed;
      earlyUsed += rounded;
      return p;
    }
    resolveAllocator();
  }
  long allowed = number("QUARN_FAULT_MALLOC_AFTER", -1);
  if (allowed >= 0 && fromProgram(__builtin_return_address(0))) {
    if (programMallocs >= allowed) {
      errno = ENOMEM;
      return nullptr;
    }
    ++programMallocs;
  }
  return realMalloc(size);
}

void free(void* p) {
  if (p == nullptr || isEarly(p)) return;
  if (realFree == nullptr) resolveAllocator();
  realFree(p);
}

}  // extern "C"
