// SPDX-License-Identifier: MIT
#include "epgindex/index_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epgindex/system_error.h"

namespace {

// Opens the schedule file; a directory opens but gives no lines, so it is
// no schedule file. Returns the descriptor, or -1 with *error set.
int openSchedule(const char* path, int* error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = lastError();
    return -1;
  }
  struct stat info;
  *error = fstat(fd, &info) != 0 ? lastError() : S_ISDIR(info.st_mode) ? EISDIR : 0;
  if (*error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A schedule replaced (renamed over) while this run waited for the lock is
// the one to index: the indexes must describe what the name now holds.
int reopenIfReplaced(const char* path, int fd, int* error) {
  struct stat opened, named;
  if (fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino) {
    return fd;
  }
  // Replaced, or removed: what the name holds now, if anything, counts.
  close(fd);
  return openSchedule(path, error);
}

// Reads the whole schedule into the writer; returns 0 or the read's errno.
int readSchedule(IndexRun* run, int fd) {
  startScheduleReader(&run->reader, &run->writer);
  int error = feedScheduleFile(fd, &run->reader, MAP_WINDOW_SIZE, run->readBlock,
                               sizeof run->readBlock);
  // After a write failure, that failure is what counts.
  if (error == 0 && run->writer.error == 0) finishSchedule(&run->reader);
  return error;
}

// The run once the schedule is open and the lock held: the writer's bytes go
// straight to the publication's files.
JobResult indexSchedule(IndexRun* run, int fd) {
  IndexPublication* publication = &run->publication;
  JobResult outcome = openIndexFiles(publication);
  if (outcome.status != JOB_DONE) return outcome;

  startIndexWriter(&run->writer, publishIndexBytes, publication);
  int error = readSchedule(run, fd);
  if (error != 0) {
    outcome = jobResult(JOB_READ_FAILED, CHANNEL_INDEX, error);
  } else if (flushIndexes(&run->writer) != 0) {
    outcome = jobResult(JOB_WRITE_FAILED, run->writer.failedFile, run->writer.error);
  } else {
    outcome = commitPublication(publication);
  }
  if (outcome.status != JOB_DONE) abortPublication(publication);
  return outcome;
}

}  // namespace

JobResult buildIndexFiles(IndexRun* run, const char* schedulePath) {
  int error = 0;
  int fd = openSchedule(schedulePath, &error);
  if (fd < 0) return jobResult(JOB_OPEN_FAILED, CHANNEL_INDEX, error);
  JobResult outcome = beginPublication(&run->publication, schedulePath);
  if (outcome.status == JOB_DONE) {
    fd = reopenIfReplaced(schedulePath, fd, &error);
    outcome = fd < 0 ? jobResult(JOB_OPEN_FAILED, CHANNEL_INDEX, error) : indexSchedule(run, fd);
  }
  if (fd >= 0) close(fd);
  endPublication(&run->publication);
  return outcome;
}
