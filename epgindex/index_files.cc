// SPDX-License-Identifier: MIT
#include "epgindex/index_files.h"

#include <string.h>

#include "epgindex/decimal.h"

namespace {

// The longest channel line; an entry is started only with room for it.
constexpr size_t kChannelEntryMax = CHANNEL_NAME_WRITTEN + 2 * (1 + DECIMAL_MAX) + 1;

// Formats channel and event entries into the writer's two fixed buffers and hands the bytes to the
// sink. Each entry first reserves its worst-case size with reserveEntry, which delivers the buffer
// when less room is left. It then writes straight into the buffer, and commitEntry records only
// the bytes actually used. A sink failure is kept in the writer: later entries are still formatted
// but dropped at each delivery. flushIndexes hands over what remains, the channel index first.
char* putText(char* out, const char* text, size_t length, size_t limit) {
  if (length > limit) length = limit;
  memcpy(out, text, length);
  return out + length;
}

}  // namespace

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
  char* out = reserveEntry(writer, CHANNEL_INDEX, kChannelEntryMax);
  out = putText(out, channelName, nameLength, CHANNEL_NAME_WRITTEN);
  *out++ = '\f';
  out = putDecimal(out, eventCount);
  *out++ = '\f';
  out = putDecimal(out, eventsOffset);
  *out++ = '\n';
  commitEntry(writer, CHANNEL_INDEX, out);
}

void writeEventEntry(IndexWriter* writer, const EventEntry& entry) {
  constexpr size_t kEntryMax = TITLE_WRITTEN + 1 + SHORT_TEXT_WRITTEN + 3 * (1 + DECIMAL_MAX) + 1;
  static_assert(kEntryMax < INDEX_BUFFER_SIZE, "an entry must fit the buffer");
  static_assert(TITLE_WRITTEN <= FIELD_READABLE && SHORT_TEXT_WRITTEN <= FIELD_READABLE,
                "texts are copied whole");
  char* out = reserveEntry(writer, EVENT_INDEX, kEntryMax);
  // Most titles are short: their first bytes, the others only when there are more.
  constexpr size_t kTitleFirst = 48;
  const FieldText& title = entry.title;
  // Always copies 48 bytes, whatever the length: FieldText guarantees that many are readable. Any
  // bytes past the text are written over by the separator and the fields after it.
  memcpy(out, title.at, kTitleFirst);
  if (title.length > kTitleFirst) {
    memcpy(out + kTitleFirst, title.at + kTitleFirst, TITLE_WRITTEN - kTitleFirst);
  }
  // For example, a 120-byte title advances out by 100 and a 4-byte one by 4.
  out += title.length < TITLE_WRITTEN ? title.length : TITLE_WRITTEN;
  *out++ = '\f';
  const FieldText& shortText = entry.shortText;
  memcpy(out, shortText.at, SHORT_TEXT_WRITTEN);
  out += shortText.length < SHORT_TEXT_WRITTEN ? shortText.length : SHORT_TEXT_WRITTEN;
  *out++ = '\f';
  out = putDecimal(out, entry.start);
  *out++ = '\f';
  // Widened before multiplying: INT32_MAX minutes gives 128849018820 seconds, which does not fit
  // in 32 bits.
  out = putDecimal(out, int64_t{entry.minutes} * 60);
  *out++ = '\f';
  out = putDecimal(out, entry.descriptionOffset);
  *out++ = '\n';
  commitEntry(writer, EVENT_INDEX, out);
}

void deliverIndex(IndexWriter* writer, IndexFile file) {
  IndexBuffer* buffer = &writer->files[file];
  if (buffer->used > 0 && writer->error == 0) {
    int error = writer->sink(writer->context, file, buffer->bytes, buffer->used);
    if (error != 0) {
      writer->error = error;
      writer->failedFile = file;
    }
  }
  // Emptied even when skipped or failed, so `length` keeps counting bytes that never reached the
  // sink.
  buffer->used = 0;
}

int flushIndexes(IndexWriter* writer) {
  deliverIndex(writer, CHANNEL_INDEX);
  deliverIndex(writer, EVENT_INDEX);
  return writer->error;
}
