// SPDX-License-Identifier: MIT
// One run of epgindex on files: the schedule file read through mapped windows
// (or in large blocks), its two index files written beside it. Reports nothing itself.
#ifndef QUARN_EPGINDEX_INDEX_JOB_H
#define QUARN_EPGINDEX_INDEX_JOB_H

#include <stddef.h>
#include <stdint.h>

#include "epgindex/index_files.h"

enum : size_t { READ_BLOCK_SIZE = size_t{256} * 1024 };

enum JobStatus : uint8_t {
  JOB_DONE,
  JOB_USAGE,          // no schedule file named
  JOB_OPEN_FAILED,    // the schedule file cannot be opened, or is a directory
  JOB_CREATE_FAILED,  // an index's temporary (or the lock) cannot be made, or cannot take its name
  JOB_READ_FAILED,    // reading the schedule file failed
  JOB_WRITE_FAILED,   // writing, flushing, syncing or closing an index failed
};

struct JobResult {
  JobStatus status;
  IndexFile index;  // the index file concerned, for JOB_CREATE_FAILED and JOB_WRITE_FAILED
  int error;        // errno value of the failure
};

// Builds "<path>.idxc" and "<path>.idxe" and gives them their names whole.
// After any failure the old indexes are as they were (rewritten in place:
// emptied) and nothing this run made is left.
JobResult buildIndexFiles(const char* schedulePath);

#endif
