// SPDX-License-Identifier: MIT
#include "epgindex/schedule_reader.h"

#include <string.h>

#include "epgindex/line_scan.h"

namespace {

// The general path: the line at p, of the `window` bytes there up to the
// piece limit (`left` to the block's end, whose offset is `offset`), handled
// whole once its end is found. Returns its end, or nullptr when it is not
// whole in the block. Out of line: few lines take it.
__attribute__((noinline, cold)) const char* handleSlowly(ScheduleState* state, IndexWriter* writer,
                                                         const char* p, size_t window, size_t left,
                                                         int64_t offset) {
  const char* lineFeed = findLineFeed(p, window);
  const char* lineEnd;
  if (lineFeed != nullptr) {
    lineEnd = lineFeed + 1;
  } else if (window == PIECE_MAX) {
    lineEnd = p + PIECE_MAX;  // a longer line: this piece of it is a line
  } else {
    return nullptr;
  }
  handleLine(state, writer, p, static_cast<size_t>(lineEnd - p), left, offset + (lineEnd - p));
  return lineEnd;
}

// The quick path: lines in the usual forms, whole in the block, from p on,
// for as long as there are such lines and at least kQuickSpan bytes. The
// rules (schedule_state.h) of the kinds whose texts they read to the line
// feed are given every byte up to the piece limit and tell where the line
// ends; "e" and "c" end at their second byte. Returns where it stopped: at a
// line in another form (its rule perhaps having read a part of it, which the
// general path then reads whole), or near the block's end. `origin` is the
// file offset of `bytes`, the start of the block.
constexpr size_t kQuickSpan = 16;

inline const char* quickLines(ScheduleState* state, IndexWriter* writer, const char* p,
                              const char* end, const char* bytes, int64_t origin) {
  const char* start = p;
  while (static_cast<size_t>(end - p) >= kQuickSpan) {
    size_t left = static_cast<size_t>(end - p);
    size_t length = (left < PIECE_MAX ? left : PIECE_MAX) - 2;  // of the text, to the limit
    const char* text = p + 2;
    const char* lineFeed = nullptr;
    switch (p[0]) {
      case 'E':
        if (p[1] == ' ') lineFeed = eventLine(state, text, length);
        break;
      case 'T':
        if (p[1] == ' ') lineFeed = titleLine(state, text, length, left - 2);
        break;
      case 'S':
        if (p[1] == ' ') lineFeed = shortTextLine(state, text, length, left - 2);
        break;
      case 'D':
        if (p[1] != ' ') break;
        // The latest accepted line ends where this one starts, unless this
        // is the first line here.
        if (p != start) state->lineOffset = origin + (p - bytes);
        lineFeed = descriptionLine(state, text, length);
        break;
      case 'X':
        if (p[1] == ' ') lineFeed = startLine(state, text, length);
        break;
      case 'L':
        if (p[1] == ' ') lineFeed = lengthLine(state, text, length);
        break;
      case 'e':
        if (p[1] != '\n') break;
        eventEndLine(state, writer);
        lineFeed = p + 1;
        break;
      case 'c':
        if (p[1] != '\n') break;
        channelEndLine(state, writer);
        lineFeed = p + 1;
        break;
      default:
        break;
    }
    if (lineFeed == nullptr) break;
    p = lineFeed + 1;
  }
  if (p != start) state->lineOffset = origin + (p - bytes);
  return p;
}

}  // namespace

void startScheduleReader(ScheduleReader* reader, IndexWriter* writer) {
  startScheduleState(&reader->state);
  reader->writer = writer;
  reader->offset = 0;
  reader->pendingLength = 0;
}

int feedSchedule(ScheduleReader* reader, const char* bytes, size_t length) {
  ScheduleState* state = &reader->state;
  IndexWriter* writer = reader->writer;
  const char* p = bytes;
  const char* end = bytes + length;
  if (reader->pendingLength > 0 && length > 0) {
    // Complete the piece that the previous block left unfinished.
    size_t room = PIECE_MAX - reader->pendingLength;
    size_t window = length < room ? length : room;
    const char* lineEnd = findLineFeed(p, window);
    size_t take = lineEnd != nullptr ? static_cast<size_t>(lineEnd + 1 - p) : window;
    memcpy(reader->pending + reader->pendingLength, p, take);
    reader->pendingLength += take;
    p += take;
    if (lineEnd != nullptr || reader->pendingLength == PIECE_MAX) {
      handleLine(state, writer, reader->pending, reader->pendingLength, 0,
                 reader->offset + (p - bytes));
      reader->pendingLength = 0;
    }
  }
  // Every line whole in the block, and every piece that the limit cuts off
  // a longer one, is handled where it lies, by the quick path or the general
  // one; what is left at the block's end waits for the next block.
  const int64_t origin = reader->offset;
  while (p < end) {
    p = quickLines(state, writer, p, end, bytes, origin);
    if (p == end) break;
    size_t left = static_cast<size_t>(end - p);
    const char* lineEnd = handleSlowly(state, writer, p, left < PIECE_MAX ? left : PIECE_MAX, left,
                                       origin + (p - bytes));
    if (lineEnd == nullptr) {
      memcpy(reader->pending, p, left);
      reader->pendingLength = left;
      break;
    }
    p = lineEnd;
  }
  pinTexts(state);
  reader->offset += static_cast<int64_t>(length);
  return writer->error;
}

int finishSchedule(ScheduleReader* reader) {
  if (reader->pendingLength > 0) {
    handleLine(&reader->state, reader->writer, reader->pending, reader->pendingLength, 0,
               reader->offset);
    reader->pendingLength = 0;
  }
  return reader->writer->error;
}
