// SPDX-License-Identifier: MIT
#include "epgindex/index_job.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epgindex/index_publish.h"
#include "epgindex/schedule_file.h"
#include "epgindex/schedule_reader.h"

namespace {

// Fixed storage for the whole run: memory does not grow with the file. The
// read block is touched only where the schedule cannot be mapped.
char readBlock[READ_BLOCK_SIZE];
ScheduleReader reader;
IndexWriter writer;
IndexPublication publication;

JobResult result(JobStatus status, IndexFile index, int error) {
  JobResult r;
  r.status = status;
  r.index = index;
  r.error = error;
  return r;
}

// errno after a failed call, never 0: the message must name a cause.
int failure() { return errno != 0 ? errno : EIO; }

// Delivers all the bytes, through short writes and interruptions.
int writeAll(void* context, IndexFile file, const char* bytes, size_t length) {
  int fd = indexFd(static_cast<const IndexPublication*>(context), file);
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (n == 0) return EIO;  // no progress: give up rather than spin
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// Opens the schedule file; a directory opens but gives no lines, so it is
// no schedule file. Returns the descriptor, or -1 with *error set.
int openSchedule(const char* path, int* error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = failure();
    return -1;
  }
  struct stat info;
  *error = fstat(fd, &info) != 0 ? failure() : S_ISDIR(info.st_mode) ? EISDIR : 0;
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
int readSchedule(int fd) {
  startScheduleReader(&reader, &writer);
  int error = feedScheduleFile(fd, &reader, MAP_WINDOW_SIZE, readBlock, sizeof readBlock);
  // After a write failure, that failure is what counts.
  if (error == 0 && writer.error == 0) finishSchedule(&reader);
  return error;
}

// The run once the schedule is open and the lock held.
JobResult indexLocked(int fd) {
  JobResult outcome = openIndexFiles(&publication);
  if (outcome.status != JOB_DONE) return outcome;

  startIndexWriter(&writer, writeAll, &publication);
  int error = readSchedule(fd);
  if (error != 0) {
    outcome = result(JOB_READ_FAILED, CHANNEL_INDEX, error);
  } else if (flushIndexes(&writer) != 0) {
    outcome = result(JOB_WRITE_FAILED, writer.failedFile, writer.error);
  } else {
    outcome = commitPublication(&publication);
  }
  if (outcome.status != JOB_DONE) abortPublication(&publication);
  return outcome;
}

}  // namespace

JobResult buildIndexFiles(const char* schedulePath) {
  int error = 0;
  int fd = openSchedule(schedulePath, &error);
  if (fd < 0) return result(JOB_OPEN_FAILED, CHANNEL_INDEX, error);
  JobResult outcome = beginPublication(&publication, schedulePath);
  if (outcome.status == JOB_DONE) {
    fd = reopenIfReplaced(schedulePath, fd, &error);
    outcome = fd < 0 ? result(JOB_OPEN_FAILED, CHANNEL_INDEX, error) : indexLocked(fd);
  }
  if (fd >= 0) close(fd);
  endPublication(&publication);
  return outcome;
}
