// SPDX-License-Identifier: MIT
// The schedule file fed to the reader without a copy: a regular file through
// windows mapped from the page cache, what cannot be mapped with read().
#ifndef QUARN_EPGINDEX_SCHEDULE_FILE_H
#define QUARN_EPGINDEX_SCHEDULE_FILE_H

#include <stddef.h>

#include "epgindex/schedule_reader.h"

enum : size_t {
  // A few MB at a time, unmapped behind; smaller where the address space is
  // 32 bits wide. A multiple of any page size, so that windows start on pages.
  MAP_WINDOW_SIZE = sizeof(void*) >= 8 ? size_t{4} << 20 : size_t{2} << 20,
  READ_BLOCK_SIZE = size_t{256} * 1024,  // what cannot be mapped is read in blocks of this size
};

// How feeding a file ended: both 0 when it was read to its end.
struct FileFeed {
  int readError;   // errno value of a read error
  int writeError;  // the reader's writer failed (feedSchedule's result): the reading stopped
};

// Feeds the schedule file open at fd, from its start to its end, to the
// reader (not finished: finishSchedule is the caller's), in windows of
// windowSize bytes, a multiple of the page size. What cannot be
// mapped (a FIFO, a file of /proc, a file system without mmap) is read into
// block. Stops early when feedSchedule reports a write failure. A file that
// shrinks under the mapped windows is a read error (EIO), not the end of the file.
FileFeed feedScheduleFile(int fd, ScheduleReader* reader, size_t windowSize, char* block,
                          size_t blockSize);

#endif
