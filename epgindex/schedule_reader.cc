// SPDX-License-Identifier: MIT
#include "epgindex/schedule_reader.h"

#include <string.h>

#include "epgindex/decimal.h"
#include "epgindex/line_scan.h"
#include "epgindex/text_scan.h"

namespace {

// Position of the first space at or after `from`, or `length` when there is
// none before the text ends (at `length` or at a NUL).
size_t findSpace(const char* text, size_t length, size_t from) {
  for (size_t i = from; i < length && text[i] != '\0'; ++i) {
    if (text[i] == ' ') return i;
  }
  return length;
}

// "E" on the general path: single spaces separate the fields, so two in a row
// leave an empty one.
void eventLineText(ScheduleState* state, const char* text, size_t length) {
  if (!eventLine(state)) return;
  size_t first = findSpace(text, length, 0);
  if (first == length) return;
  eventStart(state, parseNumber(text + first + 1, length - first - 1));
  size_t second = findSpace(text, length, first + 1);
  if (second == length) return;
  eventSeconds(state, parseNumber(text + second + 1, length - second - 1));
}

// The general path: handles one piece (a line, or a part of a longer one) of
// at least one byte, whose last byte is at file offset end - 1. Out of line:
// it is taken rarely, from three places.
__attribute__((noinline)) void handleOne(ScheduleState* state, IndexWriter* writer,
                                         const char* piece, size_t length, int64_t end) {
  // A piece is C text: it ends at its first NUL. So a NUL second byte leaves
  // a line of one character, which is accepted; a NUL tag is a tag like any
  // other unlisted one.
  const char* text = piece;
  size_t textLength = 0;
  if (length >= 2) {
    char second = piece[1];
    if (second != ' ' && second != '\n' && second != '\0') return;
    if (second != '\0') {
      text = piece + 2;
      textLength = length - 2;
    }
  }
  // Texts are copied (none readable in place): a piece may lie in the
  // reader's own buffer, which the next piece overwrites.
  size_t count;
  switch (piece[0]) {
    case 'C':
      channelLine(state, text, textLength);
      break;
    case 'E':
      eventLineText(state, text, textLength);
      break;
    case 'T':
      count = storedLength(text, textLength, TITLE_MAX);
      titleLine(state, text, count, 0);
      break;
    case 'S':
      count = storedLength(text, textLength, SHORT_TEXT_KEPT);
      shortTextLine(state, text, count, 0);
      break;
    case 'D':
      descriptionLine(state);
      break;
    case 'X':
      startLine(state, parseNumber(text, textLength));
      break;
    case 'L':
      lengthLine(state, parseNumber(text, textLength));
      break;
    case 'e':
      eventEndLine(state, writer);
      break;
    case 'c':
      channelEndLine(state, writer);
      break;
    default:
      break;
  }
  state->lineOffset = end;
}

// --- The quick path ---------------------------------------------------------
// Nearly every line of a schedule is in one of a few forms: "E id start
// seconds", "T text", "S text", "D text", "X start", "L minutes", "e" and
// "c". A line in such a form, whole in the block, is handled by the quick
// path below with only the checks that its form needs; every other piece
// takes the general path above. Both must give the same result, and the
// general path is the reference: fed one byte at a time, every piece takes it.

// Bytes from a line's start that the quick path may read: quickEventLine
// reads at most 33 bytes, for lines of at most 33; the others read less.
constexpr size_t kQuickSpan = 40;
static_assert(2 + 8 + 1 + 11 + 11 <= kQuickSpan, "an event line's numbers are readable");

// "E id start seconds\n" with an id of at most eight bytes and numbers of one
// to ten digits, single spaces between: what the general path makes of the line,
// and the line's end without a search for it. Returns nullptr for any other
// form. kQuickSpan bytes from line are readable, and line[1] is a space.
inline const char* quickEventLine(ScheduleState* state, const char* line) {
  // The id ends at its first space; a NUL or a line feed before it is for
  // the general path.
  uint64_t word = loadWord(line + 2);
  size_t idLength = firstFlagged(zeroBytes(word ^ (kEachByte * ' ')) | zeroBytes(word) |
                                 zeroBytes(word ^ (kEachByte * '\n')));
  if (line[2 + idLength] != ' ') return nullptr;
  int32_t start, seconds;
  const char* next = quickNumber(line + 2 + idLength + 1, &start);
  if (next == nullptr || *next != ' ') return nullptr;
  next = quickNumber(next + 1, &seconds);
  if (next == nullptr || *next != '\n') return nullptr;
  if (eventLine(state)) {
    eventStart(state, start);
    eventSeconds(state, seconds);
  }
  return next + 1;
}

// The line feed that ends a text line ("T text" and the like) at line,
// searched for within the piece limit; nullptr when there is none before end.
inline const char* textLineEnd(const char* line, const char* end) {
  if (line[1] != ' ') return nullptr;
  size_t left = static_cast<size_t>(end - line) - 2;
  size_t window = left < PIECE_MAX - 2 ? left : PIECE_MAX - 2;
  return findLineFeed(line + 2, window);
}

// The text of a "T" or "S" line at line, scanned by `scan` (text_scan.h):
// its line feed, searched for within the piece limit, and its stored length.
inline TextScan textLine(const char* line, const char* end, size_t limit,
                         TextScan (*scan)(const char*, size_t, size_t)) {
  if (line[1] != ' ') return TextScan{nullptr, 0};
  size_t left = static_cast<size_t>(end - line) - 2;
  return scan(line + 2, left < PIECE_MAX - 2 ? left : PIECE_MAX - 2, limit);
}

// Handles the lines from p on for as long as they are in the usual forms and
// lie whole before end and within the piece limit; returns where it stopped:
// at end, fewer than kQuickSpan bytes before it, or at a piece for the general
// path. `origin` is the file offset of `bytes`, the start of the block.
inline const char* quickLines(ScheduleState* state, IndexWriter* writer, const char* p,
                              const char* end, const char* bytes, int64_t origin) {
  const char* start = p;
  while (static_cast<size_t>(end - p) >= kQuickSpan) {
    const char* next = nullptr;
    switch (p[0]) {
      case 'E':
        if (p[1] == ' ') next = quickEventLine(state, p);
        break;
      case 'X':
      case 'L': {
        // A start time or a length in minutes: digits up to the line feed.
        int32_t number;
        const char* digitsEnd = p[1] == ' ' ? quickNumber(p + 2, &number) : nullptr;
        if (digitsEnd == nullptr || *digitsEnd != '\n') break;
        next = digitsEnd + 1;
        if (p[0] == 'X') {
          startLine(state, number);
        } else {
          lengthLine(state, number);
        }
        break;
      }
      case 'e':
        if (p[1] == '\n') {
          eventEndLine(state, writer);
          next = p + 2;
        }
        break;
      case 'c':
        if (p[1] == '\n') {
          channelEndLine(state, writer);
          next = p + 2;
        }
        break;
      case 'D': {
        const char* lineEnd = textLineEnd(p, end);
        if (lineEnd == nullptr) break;
        next = lineEnd + 1;
        // The previous accepted line ended where this one starts, unless
        // this is the first line here.
        if (p != start) state->lineOffset = origin + (p - bytes);
        descriptionLine(state);
        break;
      }
      case 'T': {
        TextScan text = textLine(p, end, TITLE_MAX, scanText);
        if (text.lineFeed == nullptr) break;
        next = text.lineFeed + 1;
        titleLine(state, p + 2, text.stored, static_cast<size_t>(end - (p + 2)));
        break;
      }
      case 'S': {
        // Short texts are mostly longer than what is stored of them.
        TextScan text = textLine(p, end, SHORT_TEXT_KEPT, scanLongText);
        if (text.lineFeed == nullptr) break;
        next = text.lineFeed + 1;
        shortTextLine(state, p + 2, text.stored, static_cast<size_t>(end - (p + 2)));
        break;
      }
      default:
        break;
    }
    if (next == nullptr) break;
    p = next;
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
      handleOne(state, writer, reader->pending, reader->pendingLength,
                reader->offset + (p - bytes));
      reader->pendingLength = 0;
    }
  }
  while (p < end) {
    p = quickLines(state, writer, p, end, bytes, reader->offset);
    if (p == end) break;
    size_t left = static_cast<size_t>(end - p);
    size_t window = left < PIECE_MAX ? left : PIECE_MAX;
    const char* lineEnd = findLineFeed(p, window);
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
    handleOne(state, writer, p, static_cast<size_t>(pieceEnd - p),
              reader->offset + (pieceEnd - bytes));
    p = pieceEnd;
  }
  pinTexts(state);
  reader->offset += static_cast<int64_t>(length);
  return writer->error;
}

int finishSchedule(ScheduleReader* reader) {
  if (reader->pendingLength > 0) {
    handleOne(&reader->state, reader->writer, reader->pending, reader->pendingLength,
              reader->offset);
    reader->pendingLength = 0;
  }
  return reader->writer->error;
}
