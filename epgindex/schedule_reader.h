// SPDX-License-Identifier: MIT
// The schedule file as epgindex reads it: tagged lines in pieces of at most
// 20022 bytes, and the state that decides which index entries they give.
// Bytes come from memory in blocks of any size; entries go to an IndexWriter.
#ifndef QUARN_EPGINDEX_SCHEDULE_READER_H
#define QUARN_EPGINDEX_SCHEDULE_READER_H

#include <stddef.h>
#include <stdint.h>

#include "epgindex/index_files.h"
#include "epgindex/schedule_state.h"

enum : size_t {
  PIECE_MAX = 20022,  // a longer line is handled as several lines of this many bytes
};

struct ScheduleReader {
  ScheduleState state;
  IndexWriter* writer;
  int64_t offset;        // file offset of the next byte to be fed
  size_t pendingLength;  // bytes of a piece that the previous block left unfinished
  char pending[PIECE_MAX];
};

// Starts a run whose entries go to writer.
void startScheduleReader(ScheduleReader* reader, IndexWriter* writer);

// Takes the next bytes of the schedule file, in blocks of any size. Lines in
// the usual forms that lie whole in a block take a quick path; fed one byte
// at a time, every line takes the general path, the reference for tests.
// Returns the writer's first failure (an errno value), 0 while there is none:
// after one, the rest of the file is not worth reading.
int feedSchedule(ScheduleReader* reader, const char* bytes, size_t length);

// The end of the file: a last line without a line feed is handled. Returns
// as feedSchedule does.
int finishSchedule(ScheduleReader* reader);

#endif
