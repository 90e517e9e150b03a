// SPDX-License-Identifier: MIT
// The channel index (".idxc") and the event index (".idxe") of a schedule
// file: form-feed separated lines, written through fixed buffers to a sink.
#ifndef QUARN_EPGINDEX_INDEX_FILES_H
#define QUARN_EPGINDEX_INDEX_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "epgindex/decimal.h"
#include "epgindex/index_file.h"

enum : size_t {
  CHANNEL_NAME_WRITTEN = 30,
  TITLE_WRITTEN = 100,
  SHORT_TEXT_WRITTEN = 100,
  START_TEXT_READ = 16,  // bytes read from a start time given in decimal (at most 11 used)
  INDEX_BUFFER_SIZE = size_t{256} * 1024,  // few, large writes
};

struct IndexBuffer {
  int64_t length;  // bytes written to this file so far, buffered ones included
  size_t used;
  char bytes[INDEX_BUFFER_SIZE];
};

struct IndexWriter {
  IndexSink sink;
  void* context;
  int error;             // first failure of the sink, 0 while there is none
  IndexFile failedFile;  // the file that failed, when error is set
  IndexBuffer files[2];
};

// Sets up an empty writer. After the first sink failure nothing more is
// delivered; the failure stays in error.
void startIndexWriter(IndexWriter* writer, IndexSink sink, void* context);

// Texts are given with their lengths and written byte for byte, cut at the
// field's limit.

// Appends "name\fcount\foffset\n"; the name is cut at 30 bytes.
void writeChannelEntry(IndexWriter* writer, const char* channelName, size_t nameLength,
                       int64_t eventCount, int64_t eventsOffset);

// Hands the buffered bytes of one file to the sink (unless it failed before)
// and empties the buffer.
void deliverIndex(IndexWriter* writer, IndexFile file);

// Room for one entry of at most `needed` bytes; returns where it goes.
inline char* reserveEntry(IndexWriter* writer, IndexFile file, size_t needed) {
  IndexBuffer* buffer = &writer->files[file];
  if (INDEX_BUFFER_SIZE - buffer->used < needed) deliverIndex(writer, file);
  return buffer->bytes + buffer->used;
}

// The entry written from the reserved room up to end.
inline void commitEntry(IndexWriter* writer, IndexFile file, const char* end) {
  IndexBuffer* buffer = &writer->files[file];
  size_t length = static_cast<size_t>(end - (buffer->bytes + buffer->used));
  buffer->used += length;
  buffer->length += static_cast<int64_t>(length);
}

// Appends "title\fshort\fstart\fseconds\foffset\n"; texts are cut at 100 bytes.
// The start time comes already in decimal, startLength bytes (at most 11),
// as the reader keeps it: most are copied from the schedule unchanged.
// From title and short text 100 bytes each are read, and START_TEXT_READ
// from startText, whatever their lengths: a copy of fixed size costs less
// than one of just the text, and the bytes past the text are written over
// next. Inline: it is written once an event.
inline void writeEventEntry(IndexWriter* writer, const char* title, size_t titleLength,
                            const char* shortText, size_t shortTextLength, const char* startText,
                            size_t startLength, int64_t durationSeconds,
                            int64_t descriptionOffset) {
  constexpr size_t kEntryMax = TITLE_WRITTEN + 1 + SHORT_TEXT_WRITTEN + 3 * (1 + DECIMAL_MAX) + 1;
  static_assert(kEntryMax < INDEX_BUFFER_SIZE, "an entry must fit the buffer");
  static_assert(size_t{START_TEXT_READ} <= size_t{DECIMAL_MAX}, "the start's copy must fit its room");
  char* out = reserveEntry(writer, EVENT_INDEX, kEntryMax);
  // Most titles are short: their first bytes, the others only when there are more.
  constexpr size_t kTitleFirst = 48;
  memcpy(out, title, kTitleFirst);
  if (titleLength > kTitleFirst) {
    memcpy(out + kTitleFirst, title + kTitleFirst, TITLE_WRITTEN - kTitleFirst);
  }
  out += titleLength < TITLE_WRITTEN ? titleLength : TITLE_WRITTEN;
  *out++ = '\f';
  memcpy(out, shortText, SHORT_TEXT_WRITTEN);
  out += shortTextLength < SHORT_TEXT_WRITTEN ? shortTextLength : SHORT_TEXT_WRITTEN;
  *out++ = '\f';
  memcpy(out, startText, START_TEXT_READ);
  out += startLength;
  *out++ = '\f';
  out = putDecimal(out, durationSeconds);
  *out++ = '\f';
  out = putDecimal(out, descriptionOffset);
  *out++ = '\n';
  commitEntry(writer, EVENT_INDEX, out);
}

// The event index's length, counting what is still buffered.
inline int64_t eventIndexLength(const IndexWriter& writer) {
  return writer.files[EVENT_INDEX].length;
}

// Hands every buffered byte to the sink; returns writer->error.
int flushIndexes(IndexWriter* writer);

#endif
