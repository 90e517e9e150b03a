// SPDX-License-Identifier: MIT
#include "testing/lock_wait.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

// Only a line of /proc/locks holding "-> " is parsed, the kernel's mark for a waiter rather than a
// holder. It matches when its kind is FLOCK, its pid equals `pid` and the inode after the device's
// last colon equals the file's. A missing file or an unreadable /proc/locks gives false.
bool waitsForLock(int pid, const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  FILE* locks = fopen("/proc/locks", "r");
  if (locks == nullptr) return false;
  // A waiter's line: "1: -> FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF".
  bool found = false;
  char line[256];
  while (!found && fgets(line, sizeof line, locks) != nullptr) {
    char kind[16], device[64];
    long holder = 0;
    unsigned long long inode = 0;
    const char* arrow = strstr(line, "-> ");
    if (arrow == nullptr ||
        sscanf(arrow + 3, "%15s %*s %*s %ld %63s", kind, &holder, device) != 3) {
      continue;
    }
    // For "fd:01:5678" the last colon leaves "5678", read as inode 5678.
    const char* colon = strrchr(device, ':');  // major:minor:inode
    found = strcmp(kind, "FLOCK") == 0 && holder == pid && colon != nullptr &&
            sscanf(colon + 1, "%llu", &inode) == 1 && inode == info.st_ino;
  }
  fclose(locks);
  return found;
}

bool waitsToReadPipe(int pid) {
  char path[64], where[128] = "";
  snprintf(path, sizeof path, "/proc/%d/wchan", pid);
  FILE* wchan = fopen(path, "r");
  if (wchan == nullptr) return false;
  bool read = fgets(where, sizeof where, wchan) != nullptr;
  fclose(wchan);
  // pipe_read, anon_pipe_read, pipe_wait, pipe_wait_readable, by kernel.
  return read && strstr(where, "pipe") != nullptr;
}

bool awaitLockWait(int pid, const std::string& path, int seconds) {
  // Checks every 2 ms. `waited` counts only the sleeps, in milliseconds, so the default 60 seconds
  // allows 30000 checks and the real time taken can be longer.
  for (long waited = 0; waited < seconds * 1000L; waited += 2) {
    if (waitsForLock(pid, path)) return true;
    struct timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
  }
  return false;
}
