// SPDX-License-Identifier: MIT
#include "epgindex/schedule_reader.h"

#include <string.h>

#include "epgindex/line_scan.h"

namespace {

// The general path: the line at p, of the `window` bytes there up to the
// piece limit (`left` to the block's end, whose offset is `offset`), handled
// whole once its end is found. Returns its end, or nullptr when it is not
// whole in the block. Out of line: few lines take it.
__attribute__((noinline)) const char* handleSlowly(ScheduleState* state, IndexWriter* writer,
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
  handleLine(state, writer, p, static_cast<size_t>(lineEnd - p), left,
             offset + (lineEnd - p));
  return lineEnd;
}

// The quick path: lines in the usual forms, whole in the block. The rules
// (schedule_state.h) of the kinds whose texts they read to the line feed are
// given every byte up to the piece limit and tell where the line ends; "e"
// and "c" end at their second byte. Returns the line's end, nullptr for a
// line in another form. *accepted is the end of the latest line handled here
// (state->lineOffset is that line's end), nullptr when there is none.
inline const char* handleQuickly(ScheduleState* state, IndexWriter* writer, const char* p,
                                 size_t window, size_t left, const char* bytes, int64_t origin,
                                 const char** accepted) {
  if (window < 2) return nullptr;
  const char* lineFeed = nullptr;
  if (p[1] == ' ') {
    const char* text = p + 2;
    size_t length = window - 2;
    switch (p[0]) {
      case 'E':
        lineFeed = eventLine(state, text, length);
        break;
      case 'T':
        lineFeed = titleLine(state, text, length, left - 2);
        break;
      case 'S':
        lineFeed = shortTextLine(state, text, length, left - 2);
        break;
      case 'D':
        // Its offset is where the latest accepted line ends.
        if (*accepted != nullptr) {
          state->lineOffset = origin + (*accepted - bytes);
          *accepted = nullptr;
        }
        lineFeed = descriptionLine(state, text, length);
        break;
      case 'X':
        lineFeed = startLine(state, text, length);
        break;
      case 'L':
        lineFeed = lengthLine(state, text, length);
        break;
      default:
        break;
    }
  } else if (p[1] == '\n') {
    if (p[0] == 'e') {
      eventEndLine(state, writer);
      lineFeed = p + 1;
    } else if (p[0] == 'c') {
      channelEndLine(state, writer);
      lineFeed = p + 1;
    }
  }
  if (lineFeed == nullptr) return nullptr;
  *accepted = lineFeed + 1;
  return lineFeed + 1;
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
  // a longer one, is handled where it lies; what is left at the block's end
  // waits for the next block. A line that the quick path leaves (its rule
  // having read a part of it, perhaps) is handled whole by the general path.
  const int64_t origin = reader->offset;
  const char* accepted = nullptr;
  while (p < end) {
    size_t left = static_cast<size_t>(end - p);
    size_t window = left < PIECE_MAX ? left : PIECE_MAX;
    const char* lineEnd = handleQuickly(state, writer, p, window, left, bytes, origin, &accepted);
    if (lineEnd == nullptr) {
      if (accepted != nullptr) {
        state->lineOffset = origin + (accepted - bytes);
        accepted = nullptr;
      }
      lineEnd = handleSlowly(state, writer, p, window, left, origin + (p - bytes));
      if (lineEnd == nullptr) {
        memcpy(reader->pending, p, left);
        reader->pendingLength = left;
        break;
      }
    }
    p = lineEnd;
  }
  if (accepted != nullptr) state->lineOffset = origin + (accepted - bytes);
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
