// SPDX-License-Identifier: MIT
#include "epgindex/index_files.h"

#include <string.h>

#include "epgindex/decimal.h"

namespace {

constexpr char kFormFeed = '\f';
constexpr size_t kNumberMax = DECIMAL_MAX;

// The longest lines either file can get; an entry is started only with room for it.
constexpr size_t kChannelEntryMax = CHANNEL_NAME_WRITTEN + 2 * (1 + kNumberMax) + 1;
constexpr size_t kEventEntryMax = TITLE_WRITTEN + 1 + SHORT_TEXT_WRITTEN + 3 * (1 + kNumberMax) + 1;
static_assert(kEventEntryMax < INDEX_BUFFER_SIZE, "an entry must fit the buffer");

void deliver(IndexWriter* writer, IndexFile file) {
  IndexBuffer* buffer = &writer->files[file];
  if (buffer->used > 0 && writer->error == 0) {
    int error = writer->sink(writer->context, file, buffer->bytes, buffer->used);
    if (error != 0) {
      writer->error = error;
      writer->failedFile = file;
    }
  }
  buffer->used = 0;
}

// Room for one entry of at most `needed` bytes; returns where it goes.
char* reserve(IndexWriter* writer, IndexFile file, size_t needed) {
  IndexBuffer* buffer = &writer->files[file];
  if (INDEX_BUFFER_SIZE - buffer->used < needed) deliver(writer, file);
  return buffer->bytes + buffer->used;
}

void commit(IndexWriter* writer, IndexFile file, const char* end) {
  IndexBuffer* buffer = &writer->files[file];
  size_t length = static_cast<size_t>(end - (buffer->bytes + buffer->used));
  buffer->used += length;
  buffer->length += static_cast<int64_t>(length);
}

char* putText(char* out, const char* text, size_t length, size_t limit) {
  if (length > limit) length = limit;
  memcpy(out, text, length);
  return out + length;
}

// A whole field, then the output moved past its text alone: one fixed-size
// copy costs less than a copy of just the text, and the bytes past the text
// are written over next.
inline char* putField(char* out, const char* field, size_t written, size_t length) {
  memcpy(out, field, written);
  return out + (length < written ? length : written);
}

}  // namespace

const char* indexSuffix(IndexFile file) { return file == CHANNEL_INDEX ? ".idxc" : ".idxe"; }

void startIndexWriter(IndexWriter* writer, IndexSink sink, void* context) {
  // The buffers themselves are left untouched: no page of them is used before it is needed.
  writer->sink = sink;
  writer->context = context;
  writer->error = 0;
  writer->failedFile = CHANNEL_INDEX;
  for (IndexBuffer& buffer : writer->files) {
    buffer.length = 0;
    buffer.used = 0;
  }
}

void writeChannelEntry(IndexWriter* writer, const char* channelName, size_t nameLength,
                       int64_t eventCount, int64_t eventsOffset) {
  char* out = reserve(writer, CHANNEL_INDEX, kChannelEntryMax);
  out = putText(out, channelName, nameLength, CHANNEL_NAME_WRITTEN);
  *out++ = kFormFeed;
  out = putDecimal(out, eventCount);
  *out++ = kFormFeed;
  out = putDecimal(out, eventsOffset);
  *out++ = '\n';
  commit(writer, CHANNEL_INDEX, out);
}

void writeEventEntry(IndexWriter* writer, const char* title, size_t titleLength,
                     const char* shortText, size_t shortTextLength, int64_t startTime,
                     int64_t durationSeconds, int64_t descriptionOffset) {
  char* out = reserve(writer, EVENT_INDEX, kEventEntryMax);
  out = putField(out, title, TITLE_WRITTEN, titleLength);
  *out++ = kFormFeed;
  out = putField(out, shortText, SHORT_TEXT_WRITTEN, shortTextLength);
  *out++ = kFormFeed;
  out = putDecimal(out, startTime);
  *out++ = kFormFeed;
  out = putDecimal(out, durationSeconds);
  *out++ = kFormFeed;
  out = putDecimal(out, descriptionOffset);
  *out++ = '\n';
  commit(writer, EVENT_INDEX, out);
}

int64_t eventIndexLength(const IndexWriter& writer) { return writer.files[EVENT_INDEX].length; }

int flushIndexes(IndexWriter* writer) {
  deliver(writer, CHANNEL_INDEX);
  deliver(writer, EVENT_INDEX);
  return writer->error;
}
