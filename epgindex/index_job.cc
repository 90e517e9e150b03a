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

// Reads the whole schedule into the writer and delivers the rest of its
// bytes: JOB_DONE, or the first read or write failure.
JobResult readSchedule(IndexRun* run, int fd) {
  startScheduleReader(&run->reader, &run->writer);
  FileFeed fed =
      feedScheduleFile(fd, &run->reader, MAP_WINDOW_SIZE, run->readBlock, sizeof run->readBlock);
  if (fed.readError != 0) return jobResult(JOB_READ_FAILED, CHANNEL_INDEX, fed.readError);
  int error = fed.writeError != 0 ? fed.writeError : finishSchedule(&run->reader);
  if (error == 0) error = flushIndexes(&run->writer);
  if (error != 0) return jobResult(JOB_WRITE_FAILED, run->writer.failedFile, error);
  return jobResult(JOB_DONE);
}

// The run once the schedule is open and the lock held: the writer's bytes go
// straight to the publication's files.
JobResult indexSchedule(IndexRun* run, int fd) {
  IndexPublication* publication = &run->publication;
  JobResult outcome = openIndexFiles(publication);
  if (outcome.status != JOB_DONE) return outcome;

  startIndexWriter(&run->writer, publishIndexBytes, publication);
  outcome = readSchedule(run, fd);
  if (outcome.status == JOB_DONE) outcome = completePublication(publication);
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
