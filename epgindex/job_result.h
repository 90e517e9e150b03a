// SPDX-License-Identifier: MIT
// How a run of epgindex ended, for its main to report.
#ifndef QUARN_EPGINDEX_JOB_RESULT_H
#define QUARN_EPGINDEX_JOB_RESULT_H

#include <stdint.h>

#include "epgindex/index_file.h"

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

inline JobResult jobResult(JobStatus status, IndexFile index = CHANNEL_INDEX, int error = 0) {
  JobResult result;
  result.status = status;
  result.index = index;
  result.error = error;
  return result;
}

#endif
