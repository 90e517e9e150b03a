// SPDX-License-Identifier: MIT
// Runs of the programs with the fault-injection library (testing/fault_shim.cc)
// preloaded: chosen opens, reads, writes, syncs or allocations of the program
// fail, and files appear behind its back.
#ifndef QUARN_TESTING_FAULT_INJECTION_H
#define QUARN_TESTING_FAULT_INJECTION_H

#include <string>

#include "testing/run_program.h"

// A path ending in "*" stands for every path that begins with the rest;
// "A|B" stands for either.
struct Faults {
  std::string openFails;  // opening this path fails with EACCES ...
  int openErrno = 0;      // ... or with this errno, when not 0
  std::string writeFails;  // writing to this path fails with ENOSPC ...
  long writeAfter = 0;     // ... once this many bytes went to it
  std::string syncFails;   // fdatasync and fsync of this path fail with EIO
  std::string renameFails;  // renaming a file to this path fails with EBUSY
  std::string traceFile;    // opens for writing, syncs, closes and renames go here
  std::string unsupported;  // "renameat2", "link" (link and linkat) or both,
                            // comma-separated: fail as where the file system lacks them
  std::string appears;      // a file turns up here just before the first link, renameat2
                            // or creation onto it ...
  std::string appearsLink;  // ... or a symbolic link to this target
  std::string readFails;  // reading this path fails with EIO ...
  long readAfter = 0;     // ... once this many bytes of it were delivered
  std::string mapFails;   // mapping this path fails with ENODEV ...
  long mapAfter = 0;      // ... once this many mappings of it were made
  long mallocAfter = -1;  // the program's own allocations after this many fail; -1: none
  std::string signalOnClose;  // SIGTERM comes just after the program closes this path
  std::string appearsHardlink;  // a second name of this file turns up at `appears`
  std::string closeFails;       // closing this path (close, fclose) fails with EIO, closed all the same
  std::string truncateFails;    // the first ftruncate of this path fails with EIO
  std::string flockFails;       // an flock on this path that would wait fails with ENOLCK
  std::string signalOnRename;   // SIGTERM comes just after the first rename onto this path
  bool stdoutLineBuffered = false;  // standard output flushed at each line, as by stdbuf -oL
};

// Options that preload the library, set up for these faults.
RunOptions withFaults(const Faults& faults, RunOptions options = RunOptions());

// A directory that takes no new file beside the schedule at `schedulePath`
// (read-only, say): neither epgindex's lock file nor its temporaries can be
// made there.
Faults noNewFilesBeside(const std::string& schedulePath);

#endif
