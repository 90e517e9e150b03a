// SPDX-License-Identifier: MIT
// How the two index files reach their names: written to temporaries beside
// them and renamed over the names only once both are whole and on storage,
// so that a reader, a crash or a full disk never meets a partial index. Runs
// on the same schedule name take turns through a lock file beside the
// indexes. Nothing here reports; results are errno values.
#ifndef QUARN_EPGINDEX_INDEX_PUBLISH_H
#define QUARN_EPGINDEX_INDEX_PUBLISH_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "epgindex/index_files.h"

enum : size_t { INDEX_PATH_MAX = PATH_MAX + 32 };

// The temporaries are "<index name>.tmp" and eight hexadecimal digits; the
// lock file is "<schedule name>.idxlock".
#define INDEX_TEMP_INFIX ".tmp"
#define INDEX_LOCK_SUFFIX ".idxlock"
enum : size_t { INDEX_TEMP_DIGITS = 8 };

struct IndexTargets {
  char names[2][INDEX_PATH_MAX];  // "<schedule>.idxc", "<schedule>.idxe"
  char temps[2][INDEX_PATH_MAX];  // where each is written first
  char lockName[INDEX_PATH_MAX];
  char directory[INDEX_PATH_MAX];  // holds all of them
  const char* scheduleBase;        // the schedule's name without its directory
  int fds[2];                      // open for writing: the temporaries, or the names in place
  int lockFd;                      // -1 when no lock file could be made
  int lockError;                   // why not
  bool inPlace;  // a directory that takes no new file: the old files are rewritten
};

// Names everything after the schedule path; false when a name is too long.
bool nameIndexTargets(IndexTargets* targets, const char* schedulePath);

// Waits for other runs on the same names to finish. A directory that takes no
// new file is no failure here: lockFd stays -1 and the error is kept for
// openIndexTargets to judge. Returns 0 or an errno value.
int lockIndexTargets(IndexTargets* targets);

// Removes the temporaries that a killed run on the same names left behind:
// regular files of this user whose names have the temporaries' pattern.
void removeStaleTemporaries(const IndexTargets* targets);

// Creates both temporaries (or opens both old files in place); on failure
// *failed tells which index, and nothing this run made is left.
int openIndexTargets(IndexTargets* targets, IndexFile* failed);

// Syncs both files and gives them their names, the event index first; on
// failure *failed tells which index, *naming whether it was the renaming
// that failed, and discardIndexTargets leaves the old indexes as they were.
int publishIndexTargets(IndexTargets* targets, IndexFile* failed, bool* naming);

// After a failure: closes and removes the temporaries; files rewritten in
// place are emptied, since a partial index must not pass for a whole one.
void discardIndexTargets(IndexTargets* targets);

// Gives up the lock, removing the lock file.
void unlockIndexTargets(IndexTargets* targets);

// SIGTERM, SIGINT and SIGHUP remove what discardIndexTargets and
// unlockIndexTargets would, then end the program as the signal does.
void cleanUpOnSignals(IndexTargets* targets);

#endif
