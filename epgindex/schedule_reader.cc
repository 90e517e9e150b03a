// SPDX-License-Identifier: MIT
#include "epgindex/schedule_reader.h"

#include <string.h>

#include "epgindex/line_scan.h"

namespace {

// A piece that the reader pieced together in its own buffer, which the next
// one overwrites: no text may stay in place there. Out of line: it is rare.
__attribute__((noinline)) void handlePiece(ScheduleState* state, IndexWriter* writer,
                                           const char* piece, size_t length, int64_t end) {
  handleLine(state, writer, piece, length, 0, end);
}

// The line feed of the line at p, of the `window` bytes there up to the piece
// limit; nullptr when there is none. "E", "X", "L" and "T" lines in their usual
// forms are read on the way (schedule_state.h); other lines are left to
// handleLine. Lines of a tag alone ("e", "c") need no search.
inline const char* lineFeedOf(ScheduleState* state, const char* p, size_t window, bool* handled) {
  if (window >= 2 && p[1] == ' ') {
    const char* lineFeed = nullptr;
    switch (p[0]) {
      case 'E':
        lineFeed = eventLine(state, p + 2, window - 2);
        break;
      case 'X':
        lineFeed = startLine(state, p + 2, window - 2);
        break;
      case 'L':
        lineFeed = lengthLine(state, p + 2, window - 2);
        break;
      case 'T':
        lineFeed = titleLine(state, p + 2, window - 2, window - 2);
        break;
      default:
        break;
    }
    if (lineFeed != nullptr) {
      *handled = true;
      return lineFeed;
    }
  } else if (window >= 2 && p[1] == '\n') {
    return p + 1;
  }
  return findLineFeed(p, window);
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
      handlePiece(state, writer, reader->pending, reader->pendingLength,
                  reader->offset + (p - bytes));
      reader->pendingLength = 0;
    }
  }
  // Every line whole in the block, and every piece that the limit cuts off
  // a longer one, is handled where it lies; what is left at the block's end
  // waits for the next block.
  const int64_t origin = reader->offset;
  while (p < end) {
    size_t left = static_cast<size_t>(end - p);
    size_t window = left < PIECE_MAX ? left : PIECE_MAX;
    bool handled = false;
    const char* lineEnd = lineFeedOf(state, p, window, &handled);
    const char* pieceEnd;
    if (lineEnd != nullptr) {
      pieceEnd = lineEnd + 1;
    } else if (window == PIECE_MAX) {
      pieceEnd = p + PIECE_MAX;
    } else {
      memcpy(reader->pending, p, left);
      reader->pendingLength = left;
      break;
    }
    int64_t pieceEndOffset = origin + (pieceEnd - bytes);
    if (handled) {
      state->lineOffset = pieceEndOffset;
    } else {
      handleLine(state, writer, p, static_cast<size_t>(pieceEnd - p), left, pieceEndOffset);
    }
    p = pieceEnd;
  }
  pinTexts(state);
  reader->offset += static_cast<int64_t>(length);
  return writer->error;
}

int finishSchedule(ScheduleReader* reader) {
  if (reader->pendingLength > 0) {
    handlePiece(&reader->state, reader->writer, reader->pending, reader->pendingLength,
                reader->offset);
    reader->pendingLength = 0;
  }
  return reader->writer->error;
}
