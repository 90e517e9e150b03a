// SPDX-License-Identifier: MIT
// Runs a program and writes what the run cost to a file, as one line:
//   wall_ms user_ms system_ms peak_resident_kb private_kb
// The program is stopped at its exit (ptrace), before its memory is released,
// to read the kernel's peak resident set (VmHWM) and its anonymous memory
// then (RssAnon): for a program that frees nothing, that is its peak private
// memory. File pages that it maps count as resident, not as private.
//   run_stats OUT PROGRAM [ARGS...]
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

long long nowMicros() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The value in kB of a "Name:  N kB" line of /proc/PID/status, -1 if absent.
long statusField(pid_t pid, const char* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* file = fopen(path, "r");
  if (file == nullptr) return -1;
  char line[256];
  long value = -1;
  size_t length = strlen(name);
  while (fgets(line, sizeof line, file) != nullptr) {
    if (strncmp(line, name, length) == 0 && line[length] == ':') {
      value = strtol(line + length + 1, nullptr, 10);
      break;
    }
  }
  fclose(file);
  return value;
}

long millis(const struct timeval& t) {
  return static_cast<long>(t.tv_sec) * 1000 + static_cast<long>(t.tv_usec) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUT PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  long long start = nowMicros();
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  long peak = -1, anon = -1;
  bool started = false;
  int status = 0;
  struct rusage usage;
  for (;;) {
    if (wait4(child, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      perror("wait4");
      return 1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
      peak = statusField(child, "VmHWM");
      anon = statusField(child, "RssAnon");
      sig = 0;
    } else if (sig == SIGTRAP && !started) {
      // The stop after exec: from here on, stop at the exit too.
      ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
      started = true;
      sig = 0;
    }
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
  }
  long long wall = nowMicros() - start;
  FILE* out = fopen(argv[1], "w");
  if (out == nullptr) {
    perror(argv[1]);
    return 1;
  }
  fprintf(out, "%lld %ld %ld %ld %ld\n", wall / 1000, millis(usage.ru_utime),
          millis(usage.ru_stime), peak, anon);
  if (fclose(out) != 0) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
