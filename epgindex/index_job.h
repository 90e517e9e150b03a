// SPDX-License-Identifier: MIT
// One run of epgindex on files: the schedule file read through mapped windows
// (or in large blocks), its two index files written beside it. Reports nothing itself.
#ifndef QUARN_EPGINDEX_INDEX_JOB_H
#define QUARN_EPGINDEX_INDEX_JOB_H

#include <stddef.h>

#include "epgindex/index_files.h"
#include "epgindex/index_publish.h"
#include "epgindex/job_result.h"
#include "epgindex/schedule_file.h"
#include "epgindex/schedule_reader.h"

// Everything one run holds, in fixed storage: memory does not grow with the
// file. The reader gives entries to the writer, the writer its bytes to the
// publication. Too large for a stack: the program keeps it in static storage.
struct IndexRun {
  ScheduleReader reader;
  IndexWriter writer;
  IndexPublication publication;
  char readBlock[READ_BLOCK_SIZE];  // touched only where the schedule cannot be mapped
};

// Builds "<path>.idxc" and "<path>.idxe" and gives them their names whole.
// After any failure the old indexes are as they were (rewritten in place:
// emptied) and nothing this run made is left.
JobResult buildIndexFiles(IndexRun* run, const char* schedulePath);

#endif
