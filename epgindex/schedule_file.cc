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
// discards the run's output.
bool feedWindow(ScheduleReader* reader, const char* bytes, size_t length) {
  // The signal mask is saved with the jump and put back by it: SIGBUS is
  // blocked inside the handler.
  if (sigsetjmp(faultJump, 1) != 0) return false;
  feedingWindow = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  feedSchedule(reader, bytes, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  feedingWindow = 0;
  return true;
}


// Maps and feeds windows while the file is a regular one that mmap takes;
// *offset: the bytes fed. Returns 0 when the rest is for read() (nothing
// left, or nothing mappable), else the read error.
int feedMapped(int fd, ScheduleReader* reader, size_t windowSize, int64_t* offset) {
  for (;;) {
    // Each window by the file's size now: a file that shrank under what was
    // fed (the page that held its new end reads as zeros) is a read error.
    struct stat info;
    if (fstat(fd, &info) != 0) return lastError();
    if (!S_ISREG(info.st_mode)) return 0;
    int64_t size = static_cast<int64_t>(info.st_size);
    if (size < *offset) return EIO;
    // At the size the end is for read() to confirm: a file of /proc says 0.
    if (size == *offset) return 0;
    int64_t left = size - *offset;
    size_t length =
        left < static_cast<int64_t>(windowSize) ? static_cast<size_t>(left) : windowSize;
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // the window's pages in one call, not a fault for each
#endif
    void* window = mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(*offset));
    if (window == MAP_FAILED) return 0;  // not mappable: read() from here on
    bool whole = feedWindow(reader, static_cast<const char*>(window), length);
    munmap(window, length);
    if (!whole) return EIO;
    *offset += static_cast<int64_t>(length);
    if (reader->writer->error != 0) return 0;
  }
}

}  // namespace

int feedScheduleFile(int fd, ScheduleReader* reader, size_t windowSize, char* block,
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
  int error = handling ? feedMapped(fd, reader, windowSize, &offset) : 0;
  if (handling) sigaction(SIGBUS, &previous, nullptr);
  if (error != 0 || reader->writer->error != 0) return error;
  if (offset > 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return lastError();
  for (;;) {
    ssize_t n = read(fd, block, blockSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (n == 0) return 0;
    feedSchedule(reader, block, static_cast<size_t>(n));
    if (reader->writer->error != 0) return 0;
  }
}
