// SPDX-License-Identifier: MIT
// Runs a built program the way a caller does and captures what it did.
#ifndef QUARN_TESTING_RUN_PROGRAM_H
#define QUARN_TESTING_RUN_PROGRAM_H

#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

struct RunOptions {
  std::string stdoutPath;  // send standard output here (say /dev/full) instead of capturing it
  std::string workDir;     // run in this directory
  std::vector<std::string> environment;  // "NAME=value" settings added for the program
  int user = -1;  // run as this user and its group of the same number (needs root); -1: as we are
};

// argv[0] is the program path itself. Under cross builds the emulator is put
// in front, so tests need not know they run under one.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = RunOptions());

// The same, started without waiting: standard output and error go to files
// of `captureDir`, which the caller keeps. Returns the process id, or -1.
int startProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& captureDir, const RunOptions& options = RunOptions());

// Waits for a started program: its exit status, or -1 when a signal ended it
// (then *signal, when given, tells which).
int waitForProgram(int pid, int* signal = nullptr);

// The same, for at most `seconds`: a program still running then is killed
// and -2 returned, so that a run that never ends fails its test.
int waitForProgramWithin(int pid, int seconds, int* signal = nullptr);

// "ASAN_OPTIONS=" with the options the tests run under and `added` after
// them, for a program that needs more.
std::string sanitizerOptions(const std::string& added);

// A fresh, empty directory below the system's temporary directory, removed
// with its files when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes a path and, for a directory, what it holds.
void removeTree(const std::string& path);

#endif
