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
  FIELD_READABLE = 100,                    // see FieldText
  INDEX_BUFFER_SIZE = size_t{256} * 1024,  // few, large writes
};

// A text of an event entry: `length` bytes at `at`, cut at its field's limit
// when written. The writer copies FIELD_READABLE bytes from `at` whatever the
// length, a copy of fixed size costing less than one of just the text: so
// that many bytes from `at` are readable, which keepFieldText makes sure of.
struct FieldText {
  const char* at;
  size_t length;
};

// The text of `length` bytes at text, of which `readable` bytes may be read:
// in place when that is a field's worth, else copied into room
// (FIELD_READABLE bytes).
inline FieldText keepFieldText(char* room, const char* text, size_t length, size_t readable) {
  if (readable >= FIELD_READABLE) return FieldText{text, length};
  memcpy(room, text, length < FIELD_READABLE ? length : FIELD_READABLE);
  return FieldText{room, length};
}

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

// An event's entry as the reader gives it.
struct EventEntry {
  FieldText title;
  FieldText shortText;
  int32_t start;
  int32_t minutes;            // the length, written in seconds
  int64_t descriptionOffset;  // -1 for none
};

// Appends "title\fshort\fstart\fseconds\foffset\n"; texts are cut at 100
// bytes, the bytes copied past them are written over next.
void writeEventEntry(IndexWriter* writer, const EventEntry& entry);

// The event index's length, counting what is still buffered.
inline int64_t eventIndexLength(const IndexWriter& writer) {
  return writer.files[EVENT_INDEX].length;
}

// Hands every buffered byte to the sink; returns writer->error.
int flushIndexes(IndexWriter* writer);

#endif
