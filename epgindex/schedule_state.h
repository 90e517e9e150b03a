// SPDX-License-Identifier: MIT
// The grammar of a schedule line and what each kind of line does to the state
// of a run: each rule written once here, for every line the reader
// (schedule_reader.cc) finds, in a block it is fed or pieced together.
#ifndef QUARN_EPGINDEX_SCHEDULE_STATE_H
#define QUARN_EPGINDEX_SCHEDULE_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "epgindex/decimal.h"
#include "epgindex/index_files.h"
#include "epgindex/line_scan.h"
#include "epgindex/text_scan.h"

enum : size_t {
  CHANNEL_NAME_MAX = 30,
  TITLE_MAX = 100,
  // Only the first 100 bytes of a short text are ever written, so no more are kept.
  SHORT_TEXT_KEPT = SHORT_TEXT_WRITTEN,
};

// Texts hold no NUL; offsets that reach the index files are 64-bit. Title
// and short text (FieldText, index_files.h) lie in their rooms, or in the
// block being fed while a field's worth is readable there (no copy while
// they can stay in place); pinTexts copies them into their rooms before the
// block goes.
struct ScheduleState {
  char channelName[CHANNEL_NAME_MAX + 1];
  size_t channelNameLength;
  bool channelSeen;
  bool inEvent;
  EventEntry event;  // the open event's entry as far as it is known
  bool titleSet;
  bool startSet;
  bool durationSet;
  char titleRoom[FIELD_READABLE];
  char shortTextRoom[FIELD_READABLE];
  int64_t eventCount;  // 64-bit: a huge file cannot make it wrap
  int64_t channelEventsOffset;
  int64_t lineOffset;  // just past the latest accepted line
};

void startScheduleState(ScheduleState* state);

// How many bytes of a line's text are stored, at most `limit`: those before
// its first NUL or line feed. The text is `length` bytes long; a line feed
// can only be its last byte.
inline size_t storedLength(const char* text, size_t length, size_t limit) {
  size_t count = length < limit ? length : limit;
  const char* nul = findNul(text, count);
  if (nul != nullptr) return static_cast<size_t>(nul - text);
  if (count > 0 && text[count - 1] == '\n') --count;
  return count;
}

// Copies the title and short text that still lie in the block being fed
// into their rooms.
inline void pinTexts(ScheduleState* state) {
  if (state->event.title.at != state->titleRoom) {
    memcpy(state->titleRoom, state->event.title.at, FIELD_READABLE);
    state->event.title.at = state->titleRoom;
  }
  if (state->event.shortText.at != state->shortTextRoom) {
    memcpy(state->shortTextRoom, state->event.shortText.at, FIELD_READABLE);
    state->event.shortText.at = state->shortTextRoom;
  }
}

// --- the rule of each kind of line ---------------------------------------------------
// A line's text is what follows its tag and the space after it. A rule is
// given `length` bytes of it: the whole text (its line feed last when it has
// one), or, for the rules that read a text to its line feed ("E", "X", "L",
// "T", "S", "D"), before the line's end is known, every byte up to the piece
// limit. Those return the line feed where they met it, nullptr otherwise;
// given more than the line and returning nullptr, their change to the state
// is made again from the whole line, which is then the change that the whole
// line makes. `lasting` bytes from text stay readable until the texts are
// pinned (more than the text where it lies in the block being fed, which
// lets keepFieldText leave a field in place; none where the next piece
// overwrites it).

// "C": the name after the first space of the text (a NUL ends it sooner), at
// most 30 bytes; without a space the name stays as it was.
void channelLine(ScheduleState* state, const char* text, size_t length);

// Position of the first space at or after `from`, or `length` when there is
// none before the text ends (at `length`, at a NUL, or at a line feed).
inline size_t findSpace(const char* text, size_t length, size_t from) {
  size_t i = from;
  // A word at a time up to its first byte below '!', which space, NUL and
  // line feed are (ids are rarely anything but digits); from there bytes one
  // by one. The first flag in memory order is exact, or, in big-endian
  // order, may fall on a byte before the one it stands for: either way no
  // space, NUL or line feed lies before it.
  for (; length - i >= kScanWordSize; i += kScanWordSize) {
    ScanWord word;
    memcpy(&word, text + i, sizeof word);
    ScanWord below = (word - kByteOnes * '!') & ~word & kByteTops;
    if (below != 0) {
      i += firstTop(below);
      break;
    }
  }
  for (; i < length; ++i) {
    char c = text[i];
    if (c == ' ') return i;
    if (c == '\0' || c == '\n') break;
  }
  return length;
}

// "E id start seconds": opens an event, or restarts the open one, once a
// channel was seen. Single spaces separate the fields, so two in a row leave
// an empty one; the start and the length in whole minutes are taken when the
// line has them. The line feed is met in the usual form: both numbers in
// plain digits, the second followed by it.
inline const char* eventLine(ScheduleState* state, const char* text, size_t length) {
  if (!state->channelSeen) return nullptr;
  state->event.shortText = FieldText{state->shortTextRoom, 0};
  state->titleSet = false;
  state->durationSet = false;
  state->inEvent = true;
  const char* end = text + length;
  size_t first = findSpace(text, length, 0);
  state->startSet = first != length;
  if (first == length) return nullptr;
  const char* start = text + first + 1;
  const char* next = readNumber(start, end, &state->event.start);
  // Mostly a space right after the start's digits.
  size_t second = static_cast<size_t>(next - text);
  if (second == length || *next != ' ') second = findSpace(text, length, second);
  if (second == length) return nullptr;
  const char* secondsAt = text + second + 1;
  int32_t seconds;
  const char* last = readNumber(secondsAt, end, &seconds);
  state->event.minutes = seconds / 60;
  state->durationSet = true;
  bool usual = next != start && last != secondsAt && last < end && *last == '\n';
  return usual ? last : nullptr;
}

// "X start" and "L minutes": honoured in an open event. The line feed is met
// after plain digits.
inline const char* startLine(ScheduleState* state, const char* text, size_t length) {
  if (!state->inEvent) return nullptr;
  const char* end = text + length;
  const char* last = readNumber(text, end, &state->event.start);
  state->startSet = true;
  return last != text && last < end && *last == '\n' ? last : nullptr;
}

inline const char* lengthLine(ScheduleState* state, const char* text, size_t length) {
  if (!state->inEvent) return nullptr;
  const char* end = text + length;
  const char* last = readNumber(text, end, &state->event.minutes);
  state->durationSet = true;
  return last != text && last < end && *last == '\n' ? last : nullptr;
}

// "T": an empty title replaces the text but does not make a title set. Read
// in one pass for its line feed and the title's end (text_scan.h).
inline const char* titleLine(ScheduleState* state, const char* text, size_t length,
                             size_t lasting) {
  if (!state->inEvent) return nullptr;
  TextScan scan = scanText(text, length, TITLE_MAX);
  state->event.title = keepFieldText(state->titleRoom, text, scan.stored, lasting);
  if (scan.stored > 0) state->titleSet = true;
  return scan.lineFeed;
}

// "S": short texts mostly run past what is kept of them: the line feed, then
// a NUL among the kept bytes.
inline const char* shortTextLine(ScheduleState* state, const char* text, size_t length,
                                 size_t lasting) {
  if (!state->inEvent) return nullptr;
  const char* lineFeed = findLineFeed(text, length);
  size_t count = lineFeed != nullptr ? static_cast<size_t>(lineFeed - text) : length;
  if (count > SHORT_TEXT_KEPT) count = SHORT_TEXT_KEPT;
  const char* nul = findNul(text, count);
  if (nul != nullptr) count = static_cast<size_t>(nul - text);
  state->event.shortText = keepFieldText(state->shortTextRoom, text, count, lasting);
  return lineFeed;
}

// "D": the offset just past the latest accepted line, which is where this
// line starts unless ignored lines came between.
inline const char* descriptionLine(ScheduleState* state, const char* text, size_t length) {
  if (state->inEvent) state->event.descriptionOffset = state->lineOffset;
  return findLineFeed(text, length);
}

// "e": the entry of a complete event; every "e" line counts.
void eventEndLine(ScheduleState* state, IndexWriter* writer);

// "c": the channel's entry, and the next block starts; an open event stays open.
void channelEndLine(ScheduleState* state, IndexWriter* writer);

// The rule of any kind of line for a whole text: the general path's, for
// lines in every form. Out of line: the reader's quick path calls the rules
// itself, for lines in the usual forms.
void applyRule(ScheduleState* state, IndexWriter* writer, char tag, const char* text, size_t length,
               size_t lasting);

// --- a whole line ----------------------------------------------------------------

// A line or a piece of a longer one, whole: `length` bytes at line (at least
// one), its line feed last when it has one; `lasting` bytes from line stay
// readable (see above: at least length, or 0); `end` is the file offset just
// past it. A line is C text: it ends at its first NUL. So the tag stands
// alone or is followed by a space or a line feed; a NUL second byte leaves a
// line of one character, which is accepted; a NUL tag is a tag like any
// other unlisted one.
void handleLine(ScheduleState* state, IndexWriter* writer, const char* line, size_t length,
                size_t lasting, int64_t end);

#endif
