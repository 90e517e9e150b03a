// SPDX-License-Identifier: MIT
#include "epgindex/schedule_file.h"

#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "epgindex/system_error.h"

namespace {

// Set while a mapped window is fed, for the SIGBUS handler: a fault then means
// that the file lost pages under the window (truncated by another process, or
// an I/O error of the device), which ends the reading as a read error.
volatile sig_atomic_t feedingWindow = 0;
sigjmp_buf faultJump;

void onBusError(int, siginfo_t* info, void*) {
  // Raised by the kernel for an access (si_code > 0), not sent by a process,
  // while a window is fed: the reader touches no other mapped file then. The
  // address is not checked against the window: not every system reports it
  // exactly (user-mode emulators give one a page or two further on).
  if (info->si_code > 0 && feedingWindow != 0) {
    feedingWindow = 0;
    siglongjmp(faultJump, 1);
  }
  // Not while a window is fed: the default action, when the access runs again.
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
}

// Feeds one mapped window; false when its pages went away under the reader.
// The reader's state is then half-changed, which is fine: a read error
// discards the run's output. *writeError: what feedSchedule returned.
bool feedWindow(ScheduleReader* reader, const char* bytes, size_t length, int* writeError) {
  // The signal mask is saved with the jump and put back by it: SIGBUS is
  // blocked inside the handler.
  if (sigsetjmp(faultJump, 1) != 0) return false;
  feedingWindow = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  *writeError = feedSchedule(reader, bytes, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  feedingWindow = 0;
  return true;
}

// Maps and feeds windows while the file is a regular one that mmap takes;
// *offset: the bytes fed. Returns with both errors 0 when the rest is for
// read() (nothing left, or nothing mappable).
FileFeed feedMapped(int fd, ScheduleReader* reader, size_t windowSize, int64_t* offset) {
  FileFeed fed = {0, 0};
  for (;;) {
    // Each window by the file's size now: a file that shrank under what was
    // fed (the page that held its new end reads as zeros) is a read error.
    struct stat info;
    if (fstat(fd, &info) != 0) {
      fed.readError = lastError();
      return fed;
    }
    if (!S_ISREG(info.st_mode)) return fed;
    int64_t size = static_cast<int64_t>(info.st_size);
    if (size < *offset) {
      fed.readError = EIO;
      return fed;
    }
    // At the size the end is for read() to confirm: a file of /proc says 0.
    if (size == *offset) return fed;
    int64_t left = size - *offset;
    size_t length =
        left < static_cast<int64_t>(windowSize) ? static_cast<size_t>(left) : windowSize;
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // the window's pages in one call, not a fault for each
#endif
    void* window = mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(*offset));
    if (window == MAP_FAILED) return fed;  // not mappable: read() from here on
    bool whole = feedWindow(reader, static_cast<const char*>(window), length, &fed.writeError);
    munmap(window, length);
    if (!whole) fed.readError = EIO;
    if (!whole || fed.writeError != 0) return fed;
    *offset += static_cast<int64_t>(length);
  }
}

}  // namespace

FileFeed feedScheduleFile(int fd, ScheduleReader* reader, size_t windowSize, char* block,
                          size_t blockSize) {
  // A fault in a window is a read error for the length of the mapped reading;
  // other signals keep their handlers.
  struct sigaction action, previous;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  bool handling = sigaction(SIGBUS, &action, &previous) == 0;
  int64_t offset = 0;
  // Without the handler nothing is mapped: a fault would end the program.
  FileFeed fed = {0, 0};
  if (handling) {
    fed = feedMapped(fd, reader, windowSize, &offset);
    sigaction(SIGBUS, &previous, nullptr);
  }
  if (fed.readError != 0 || fed.writeError != 0) return fed;
  if (offset > 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    fed.readError = lastError();
    return fed;
  }
  for (;;) {
    ssize_t n = read(fd, block, blockSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      fed.readError = lastError();
      return fed;
    }
    if (n == 0) return fed;
    fed.writeError = feedSchedule(reader, block, static_cast<size_t>(n));
    if (fed.writeError != 0) return fed;
  }
}
