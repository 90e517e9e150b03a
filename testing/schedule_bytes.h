// SPDX-License-Identifier: MIT
// A whole schedule held in memory run through the reader, for tests and fuzz
// targets: the reader's seam without a file.
#ifndef QUARN_TESTING_SCHEDULE_BYTES_H
#define QUARN_TESTING_SCHEDULE_BYTES_H

#include <stddef.h>

#include "epgindex/index_files.h"
#include "epgindex/schedule_reader.h"

// Feeds the bytes in blocks of blockSize bytes (0: one block) from start to
// finish, then flushes the writer; returns the writer's first failure.
inline int indexScheduleBytes(ScheduleReader* reader, IndexWriter* writer, const char* bytes,
                              size_t length, size_t blockSize) {
  startScheduleReader(reader, writer);
  if (blockSize == 0) blockSize = length;
  for (size_t done = 0; done < length; done += blockSize) {
    size_t left = length - done;
    int error = feedSchedule(reader, bytes + done, left < blockSize ? left : blockSize);
    if (error != 0) return error;
  }
  int error = finishSchedule(reader);
  return error != 0 ? error : flushIndexes(writer);
}

#endif
