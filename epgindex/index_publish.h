// SPDX-License-Identifier: MIT
// How the two index files reach their names: written to temporaries beside
// them and renamed over the names only once both are whole and on storage,
// so that a reader, a crash or a full disk never meets a partial index.
// Where the directory takes no new file, the old indexes are rewritten where
// they stand instead. Runs on the same schedule name take turns. Nothing
// here reports.
//
// A run calls beginPublication (it waits for its turn there), then
// openIndexFiles, hands the index writer publishIndexBytes as its sink, then
// completePublication, or abortPublication after any failure; endPublication
// in every case.
#ifndef QUARN_EPGINDEX_INDEX_PUBLISH_H
#define QUARN_EPGINDEX_INDEX_PUBLISH_H

#include <stddef.h>
#include <stdint.h>

#include "epgindex/index_file.h"
#include "epgindex/index_lock.h"
#include "epgindex/index_names.h"
#include "epgindex/job_result.h"
#include "epgindex/run_file.h"

enum PublishMode : uint8_t {
  PUBLISH_BY_RENAME,  // temporaries, renamed over the names
  PUBLISH_IN_PLACE,   // the old files, rewritten where they stand
};

struct IndexPublication {
  IndexNames names;
  int dirFd;  // the schedule's directory; every name is relative to it
  RunFile lock;
  LockResult locked;  // held, or refused by the directory
  PublishMode mode;   // chosen by openIndexFiles
  RunFile files[2];
};

// Names everything after the schedule path, opens its directory and waits
// for other runs on the same names to finish.
JobResult beginPublication(IndexPublication* publication, const char* schedulePath);

// Removes what killed runs left, then opens both files to write: new
// temporaries, or where the directory takes none, the old indexes in place.
// On failure nothing this run made is left.
JobResult openIndexFiles(IndexPublication* publication);

// The sink the index writer writes to (IndexSink, index_file.h); its context
// is the publication. Delivers all the bytes, through short writes and
// interruptions.
int publishIndexBytes(void* publication, IndexFile file, const char* bytes, size_t length);

// Syncs both files and gives them their names, the event index first; on
// failure abortPublication leaves the old indexes as they were.
JobResult completePublication(IndexPublication* publication);

// After a failure: removes the temporaries; files rewritten in place are
// emptied, since a partial index must not pass for a whole one.
void abortPublication(IndexPublication* publication);

// Gives up the lock, removing the lock file, and closes the directory.
void endPublication(IndexPublication* publication);

#endif
