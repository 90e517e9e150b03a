// SPDX-License-Identifier: MIT
#include "testing/run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "testing/file_io.h"

namespace {

// Splits the compile-time emulator command at each "|" and drops empty words: "emu|-L||/sys" gives
// "emu", "-L" and "/sys". Without QUARN_TEST_EMULATOR the prefix is empty and the program runs
// directly.
std::vector<std::string> emulatorPrefix() {
  std::vector<std::string> prefix;
#ifdef QUARN_TEST_EMULATOR
  std::string list = QUARN_TEST_EMULATOR;  // the emulator command, its words separated by "|"
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) prefix.push_back(list.substr(start, end - start));
    start = end + 1;
  }
#endif
  return prefix;
}

// Runs in the forked child. A failed open or dup2 ends it with 126, which a test can tell apart
// from the 127 of a failed exec.
void redirect(const std::string& path, int target, int flags) {
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0 || dup2(fd, target) < 0) _exit(126);
  close(fd);
}

}  // namespace

// With ASAN_OPTIONS "detect_leaks=0" and `added` "abort_on_error=1" this gives
// "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"; when it is unset or empty, only the added
// options follow the "=".
std::string sanitizerOptions(const std::string& added) {
  const char* options = getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") +
         (options != nullptr && *options != '\0' ? std::string(options) + ":" : "") + added;
}

int startProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& captureDir, const RunOptions& options) {
  std::string outPath = options.stdoutPath.empty() ? captureDir + "/out" : options.stdoutPath;
  std::string errPath = captureDir + "/err";

  std::vector<std::string> words = emulatorPrefix();
  // A library to preload goes to the program, not to the emulator: through
  // qemu's -E, which sets the emulated program's environment.
  std::vector<std::string> settings;
  for (const std::string& setting : options.environment) {
    // LD_PRELOAD is moved into the arguments only under an emulator; settings without "=" are
    // dropped.
    if (!words.empty() && setting.compare(0, 11, "LD_PRELOAD=") == 0) {
      words.insert(words.end(), {"-E", setting});
    } else if (setting.find('=') != std::string::npos) {
      settings.push_back(setting);
    }
  }
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv holds pointers into `words`, so `words` must not grow or be destroyed before execve.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  // The whole environment is made before the fork: the child of a test with
  // threads may only make async-signal-safe calls until exec (no malloc, no
  // setenv), or it can wait forever on a lock another thread held.
  // A setting replaces what comes before it of the same name, as setenv would.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  for (const std::string& setting : settings) {
    // `name` counts the "=": for "PATH=/x" it is 5, so "PATH=" matches while "PATHX=" does not.
    // Matching entries are emptied, not erased, and skipped when envp is built; a later setting of
    // a name also clears an earlier added one.
    const size_t name = setting.find('=') + 1;
    for (std::string& entry : environment) {
      if (entry.compare(0, name, setting, 0, name) == 0) entry.clear();
    }
    environment.push_back(setting);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    if (!entry.empty()) envp.push_back(&entry[0]);
  }
  envp.push_back(nullptr);

  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    redirect("/dev/null", 0, O_RDONLY);
    redirect(outPath, 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(errPath, 2, O_WRONLY | O_CREAT | O_TRUNC);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    // The group is set before the user, since once setuid drops root the process can no longer
    // change its groups; any failure exits 126.
    if (options.user >= 0) {
      const gid_t group = static_cast<gid_t>(options.user);
      if (setgroups(1, &group) != 0 || setgid(group) != 0 ||
          setuid(static_cast<uid_t>(options.user)) != 0) {
        _exit(126);
      }
    }
    // execve does no PATH search, so argv[0], the program or the emulator's first word, must be a
    // path. If fork failed, child is -1 and no process ran.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return child;
}

int waitForProgram(int pid, int* signal) {
  int status = 0;
  if (signal != nullptr) *signal = 0;
  // A pid of 0 or less, from a failed start, gives -1 without waiting.
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status) && signal != nullptr) *signal = WTERMSIG(status);
  return -1;
}

int waitForProgramWithin(int pid, int seconds, int* signal) {
  if (signal != nullptr) *signal = 0;
  // Polls every 5 ms with WNOHANG: 0 means still running, and an error gives -1.
  for (long waited = 0; pid > 0 && waited < seconds * 1000L; waited += 5) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status) && signal != nullptr) *signal = WTERMSIG(status);
      return -1;
    }
    if (ended != 0) return -1;
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  // Killing and then reaping leaves no zombie behind; -2 tells a timeout apart from the -1 of a
  // signal.
  if (pid > 0) kill(pid, SIGKILL);
  waitForProgram(pid);
  return -2;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  TempDir capture;
  RunResult result;
  result.status = waitForProgram(startProgram(program, args, capture.path(), options));
  // Standard output is read back only when it was captured rather than sent to stdoutPath.
  if (options.stdoutPath.empty()) result.out = readFile(capture.file("out"));
  result.err = readFile(capture.file("err"));
  return result;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // TMPDIR when set and non-empty, else /tmp; mkdtemp replaces the six X's with a unique name.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/quarn-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror("mkdtemp");
    abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() { removeTree(path_); }

void removeTree(const std::string& path) {
  struct stat info;
  // lstat rather than stat, so a symbolic link is unlinked instead of followed into its target;
  // errors from the removals are not reported.
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    chmod(path.c_str(), 0700);  // a test may have made it unreadable
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
          removeTree(path + "/" + entry->d_name);
        }
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
