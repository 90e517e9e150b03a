// SPDX-License-Identifier: MIT
#include "epgindex/schedule_reader.h"

#include <string.h>

namespace {

// strtol's white space in the C locale: space, \t, \n, \v, \f and \r.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Position of the first space at or after `from`, or `length` when there is
// none before the text ends (at `length` or at a NUL).
size_t findSpace(const char* text, size_t length, size_t from) {
  for (size_t i = from; i < length && text[i] != '\0'; ++i) {
    if (text[i] == ' ') return i;
  }
  return length;
}

// Stores the first `limit` bytes of a text (a NUL in them ends it sooner),
// without the line feeds at its end; returns the stored length.
size_t keepText(char* out, size_t limit, const char* text, size_t length) {
  size_t count = length < limit ? length : limit;
  const char* nul = static_cast<const char*>(memchr(text, '\0', count));
  if (nul != nullptr) count = static_cast<size_t>(nul - text);
  memcpy(out, text, count);
  return removeLineFeeds(out, count);
}

// An "E" line opens an event, and restarts one that is open.
inline void openEvent(ScheduleState* state) {
  state->shortText[0] = '\0';
  state->shortTextLength = 0;
  state->titleSet = false;
  state->startSet = false;
  state->durationSet = false;
  state->inEvent = true;
}

void startEvent(ScheduleState* state, const char* text, size_t length) {
  if (!state->channelSeen) return;
  openEvent(state);
  // Single spaces separate the fields: two in a row leave an empty one.
  size_t first = findSpace(text, length, 0);
  if (first == length) return;
  state->startTime = parseNumber(text + first + 1, length - first - 1);
  state->startSet = true;
  size_t second = findSpace(text, length, first + 1);
  if (second == length) return;
  state->durationMinutes = parseNumber(text + second + 1, length - second - 1) / 60;
  state->durationSet = true;
}

void endEvent(ScheduleState* state, IndexWriter* writer) {
  if (state->inEvent && state->titleSet && state->startSet && state->durationSet) {
    writeEventEntry(writer, state->title, state->titleLength, state->shortText,
                    state->shortTextLength, state->startTime,
                    static_cast<int64_t>(state->durationMinutes) * 60, state->descriptionOffset);
  }
  ++state->eventCount;
  state->inEvent = false;
  state->descriptionOffset = -1;
}

void endChannel(ScheduleState* state, IndexWriter* writer) {
  writeChannelEntry(writer, state->channelName, state->channelNameLength, state->eventCount,
                    state->channelEventsOffset);
  state->channelEventsOffset = eventIndexLength(*writer);
  state->titleSet = false;
  state->startSet = false;
  state->durationSet = false;
  state->eventCount = 0;
}

// Every tag but "D", which handleOne takes itself.
void handleTag(ScheduleState* state, IndexWriter* writer, char tag, const char* text,
               size_t length) {
  switch (tag) {
    case 'C':
      extractChannelName(state, text, length);
      state->channelSeen = true;
      break;
    case 'E':
      startEvent(state, text, length);
      break;
    case 'T':
      if (!state->inEvent) break;
      state->titleLength = keepText(state->title, TITLE_MAX, text, length);
      if (state->titleLength > 0) state->titleSet = true;
      break;
    case 'S':
      // A line feed can only be a text's last byte, so cutting before
      // removeLineFeeds gives the same first 100 bytes as cutting after.
      if (state->inEvent) {
        state->shortTextLength = keepText(state->shortText, SHORT_TEXT_KEPT, text, length);
      }
      break;
    case 'X':
      if (!state->inEvent) break;
      state->startTime = parseNumber(text, length);
      state->startSet = true;
      break;
    case 'L':
      if (!state->inEvent) break;
      state->durationMinutes = parseNumber(text, length);
      state->durationSet = true;
      break;
    case 'e':
      endEvent(state, writer);
      break;
    case 'c':
      endChannel(state, writer);
      break;
    default:
      break;
  }
}

// The general path: handles one piece (a line, or a part of a longer one) of
// at least one byte, whose last byte is at file offset end - 1.
inline void handleOne(ScheduleState* state, IndexWriter* writer, const char* piece, size_t length,
                      int64_t end) {
  // A piece is C text: it ends at its first NUL. So a NUL second byte leaves
  // a line of one character, which is accepted; a NUL tag is a tag like any
  // other unlisted one.
  char tag = piece[0];
  size_t textLength = 0;
  if (length >= 2) {
    char second = piece[1];
    if (second != ' ' && second != '\n' && second != '\0') return;
    if (second != '\0') textLength = length - 2;
  }
  if (tag == 'D') {
    if (state->inEvent) state->descriptionOffset = state->lineOffset;
  } else {
    handleTag(state, writer, tag, textLength > 0 ? piece + 2 : piece, textLength);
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

// Eight bytes as a little-endian word, whatever the target's byte order: the
// byte at the lowest address is the word's lowest.
inline uint64_t loadWord(const char* p) {
  uint64_t word;
  memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

constexpr uint64_t kEachByte = 0x0101010101010101ULL;
constexpr uint64_t kTopBits = kEachByte * 0x80;

// The top bit set in each zero byte of a word; a borrow can set it in bytes
// above a zero byte too, never below the lowest one.
inline uint64_t zeroBytes(uint64_t word) { return (word - kEachByte) & ~word & kTopBits; }

// Position of the lowest byte flagged by a mask as above, 8 for none.
inline size_t firstFlagged(uint64_t flags) {
  return flags == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(flags)) / 8;
}

// How many bytes of a word, from its lowest, are digits (0 to 8), and in
// *value the number they make, computed for all of them at once.
inline size_t leadingDigits(uint64_t word, uint64_t* value) {
  uint64_t x = word ^ (kEachByte * '0');  // digits become 0 to 9, nothing else does
  // A byte over 9 gets its top bit set; a carry can only come from such a
  // byte, so the lowest byte with its top bit set is the first non-digit.
  size_t count = firstFlagged(((x + kEachByte * (0x80 - 10)) | x) & kTopBits);
  if (count == 0) return 0;
  // The digits to the top of the word behind zeros, then pairs, fours and
  // eights combined by multiplications.
  x <<= 8 * (8 - count);
  x = x * 10 + (x >> 8);
  constexpr uint64_t kLanes = 0x000000FF000000FFULL;
  *value =
      ((x & kLanes) * (100 + (1000000ULL << 32)) + ((x >> 16) & kLanes) * (1 + (10000ULL << 32))) >>
      32;
  return count;
}

// The number that up to ten digits at p make, clamped like parseNumber's;
// returns the byte after them, or nullptr when p holds no digit. Eleven bytes
// from p are readable; a caller that finds a digit at the returned byte has
// more than ten digits, for the general path.
inline const char* quickNumber(const char* p, int32_t* number) {
  uint64_t value;
  size_t count = leadingDigits(loadWord(p), &value);
  if (count == 0) return nullptr;
  for (; count == 8 || count == 9; ++count) {
    unsigned digit = static_cast<unsigned char>(p[count]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  *number = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  return p + count;
}

// Bytes from a line's start that the quick path may read: quickEventLine
// reads at most 33 bytes, for lines of at most 33; the others read less.
constexpr size_t kQuickSpan = 40;

// "E id start seconds\n" with an id of at most eight bytes and numbers of one
// to ten digits, single spaces between: what startEvent makes of the line,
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
  if (state->channelSeen) {
    openEvent(state);
    state->startTime = start;
    state->startSet = true;
    state->durationMinutes = seconds / 60;
    state->durationSet = true;
  }
  return next + 1;
}

// The line feed that ends a text line ("T text" and the like) at line,
// searched for within the piece limit; nullptr when there is none before end.
inline const char* textLineEnd(const char* line, const char* end) {
  if (line[1] != ' ') return nullptr;
  size_t left = static_cast<size_t>(end - line) - 2;
  size_t window = left < PIECE_MAX - 2 ? left : PIECE_MAX - 2;
  return static_cast<const char*>(memchr(line + 2, '\n', window));
}

// What keepText stores for the text of a line whose first line feed is at
// lineEnd: the first `limit` bytes before it, ended sooner by a NUL. The bytes
// from text to end may be read; with enough of them the copy has a fixed size.
inline size_t keepLine(char* out, size_t limit, const char* text, const char* lineEnd,
                       const char* end) {
  size_t length = static_cast<size_t>(lineEnd - text);
  size_t count = length < limit ? length : limit;
  const char* nul = static_cast<const char*>(memchr(text, '\0', count));
  if (nul != nullptr) count = static_cast<size_t>(nul - text);
  if (static_cast<size_t>(end - text) >= limit) {
    memcpy(out, text, limit);  // out has room for limit + 1 bytes
  } else {
    memcpy(out, text, count);
  }
  out[count] = '\0';
  return count;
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
        if (!state->inEvent) break;
        if (p[0] == 'X') {
          state->startTime = number;
          state->startSet = true;
        } else {
          state->durationMinutes = number;
          state->durationSet = true;
        }
        break;
      }
      case 'e':
        if (p[1] == '\n') {
          endEvent(state, writer);
          next = p + 2;
        }
        break;
      case 'c':
        if (p[1] == '\n') {
          endChannel(state, writer);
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
        if (state->inEvent) state->descriptionOffset = state->lineOffset;
        break;
      }
      case 'T': {
        const char* lineEnd = textLineEnd(p, end);
        if (lineEnd == nullptr) break;
        next = lineEnd + 1;
        if (!state->inEvent) break;
        state->titleLength = keepLine(state->title, TITLE_MAX, p + 2, lineEnd, end);
        if (state->titleLength > 0) state->titleSet = true;
        break;
      }
      case 'S': {
        const char* lineEnd = textLineEnd(p, end);
        if (lineEnd == nullptr) break;
        next = lineEnd + 1;
        if (state->inEvent) {
          state->shortTextLength = keepLine(state->shortText, SHORT_TEXT_KEPT, p + 2, lineEnd, end);
        }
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

void startScheduleState(ScheduleState* state) {
  memset(state, 0, sizeof *state);
  state->descriptionOffset = -1;
}

int32_t parseNumber(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && isSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Past 2^31 the result is clamped anyway: the value stops growing there,
  // so that endless digits cannot overflow it.
  constexpr uint64_t kBeyond = uint64_t{1} << 31;
  uint64_t value = 0;
  // Nine digits cannot reach 2^31: no clamping needed for them.
  const char* fast = end - p > 9 ? p + 9 : end;
  unsigned digit = 0;
  while (p < fast && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
    value = value * 10 + digit;
    ++p;
  }
  if (p == fast) {
    for (; p < end; ++p) {
      digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9) break;
      value = value * 10 + digit;
      if (value > kBeyond) value = kBeyond + 1;
    }
  }
  if (negative) return value >= kBeyond ? INT32_MIN : -static_cast<int32_t>(value);
  return value >= kBeyond ? INT32_MAX : static_cast<int32_t>(value);
}

void extractChannelName(ScheduleState* state, const char* text, size_t length) {
  size_t space = findSpace(text, length, 0);
  if (space == length) return;
  state->channelNameLength =
      keepText(state->channelName, CHANNEL_NAME_MAX, text + space + 1, length - space - 1);
}

size_t removeLineFeeds(char* text, size_t length) {
  while (length > 0 && text[length - 1] == '\n') --length;
  text[length] = '\0';
  return length;
}

void startScheduleReader(ScheduleReader* reader, IndexWriter* writer) {
  startScheduleState(&reader->state);
  reader->writer = writer;
  reader->offset = 0;
  reader->pendingLength = 0;
}

void feedSchedule(ScheduleReader* reader, const char* bytes, size_t length) {
  ScheduleState* state = &reader->state;
  IndexWriter* writer = reader->writer;
  const char* p = bytes;
  const char* end = bytes + length;
  if (reader->pendingLength > 0 && length > 0) {
    // Complete the piece that the previous block left unfinished.
    size_t room = PIECE_MAX - reader->pendingLength;
    size_t window = length < room ? length : room;
    const char* lineEnd = static_cast<const char*>(memchr(p, '\n', window));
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
    const char* lineEnd = static_cast<const char*>(memchr(p, '\n', window));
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
  reader->offset += static_cast<int64_t>(length);
}

void finishSchedule(ScheduleReader* reader) {
  if (reader->pendingLength == 0) return;
  handleOne(&reader->state, reader->writer, reader->pending, reader->pendingLength, reader->offset);
  reader->pendingLength = 0;
}

int indexScheduleBytes(ScheduleReader* reader, IndexWriter* writer, const char* bytes,
                       size_t length, size_t blockSize) {
  startScheduleReader(reader, writer);
  if (blockSize == 0) blockSize = length;
  for (size_t done = 0; done < length; done += blockSize) {
    size_t left = length - done;
    feedSchedule(reader, bytes + done, left < blockSize ? left : blockSize);
  }
  finishSchedule(reader);
  return flushIndexes(writer);
}
