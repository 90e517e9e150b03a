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

enum : size_t { INDEX_NAME_MAX = NAME_MAX + 1 };

// The temporaries are "<stem>.idxc.tmp" or "<stem>.idxe.tmp" and eight
// hexadecimal digits, the lock file "<stem>.idxlock". The stem is the
// schedule's name without its directory, or for a name too long to take
// those endings, sixteen hexadecimal digits made from it.
#define INDEX_TEMP_INFIX ".tmp"
#define INDEX_LOCK_SUFFIX ".idxlock"
enum : size_t { INDEX_TEMP_DIGITS = 8 };

// Every name is relative to the directory, opened once: nothing a run
// touches can be moved under it by renaming a directory on the way.
struct IndexTargets {
  char names[2][INDEX_NAME_MAX];  // "<schedule>.idxc", "<schedule>.idxe"
  char temps[2][INDEX_NAME_MAX];  // where each is written first
  char lockName[INDEX_NAME_MAX];
  char stem[INDEX_NAME_MAX];
  int dirFd;                       // the directory of the schedule and of all of these
  int fds[2];                      // open for writing: the temporaries, or the names in place
  int lockFd;                      // -1 when no lock file could be made
  int lockError;                   // why not
};

// Names everything after the schedule path and opens its directory; returns
// 0 or an errno value (ENAMETOOLONG for a name too long for an index).
int openIndexDirectory(IndexTargets* targets, const char* schedulePath);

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

// Gives up the lock, removing the lock file, and closes the directory.
void closeIndexTargets(IndexTargets* targets);

// SIGTERM, SIGINT and SIGHUP remove what discardIndexTargets and
// closeIndexTargets would, then end the program as the signal does. A file
// size limit is reported as a write error instead of ending the program.
void cleanUpOnSignals(IndexTargets* targets);

#endif
