// SPDX-License-Identifier: MIT
// The state of one run over a schedule file, and the change that each kind
// of accepted line makes to it: named once here, for both paths of the
// reader (schedule_reader.cc) to call.
#ifndef QUARN_EPGINDEX_SCHEDULE_STATE_H
#define QUARN_EPGINDEX_SCHEDULE_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "epgindex/index_files.h"

enum : size_t {
  CHANNEL_NAME_MAX = 30,
  // A start time is kept as the index writes it, at most 11 bytes
  // ("-2147483648"), in a field with room for putDecimal.
  START_TEXT_SIZE = DECIMAL_MAX,
  TITLE_MAX = 100,
  // Only the first 100 bytes of a short text are ever written, so no more are kept.
  SHORT_TEXT_KEPT = SHORT_TEXT_WRITTEN,
};

// Texts hold no NUL; numbers and offsets that reach the index files are
// 64-bit. Title and short text are where titleAt and shortTextAt point: in
// their fields, or in the block being fed, with 100 bytes readable there (no
// copy while they can stay in place); pinTexts copies them into their fields
// before the block goes.
struct ScheduleState {
  char channelName[CHANNEL_NAME_MAX + 1];
  size_t channelNameLength;
  bool channelSeen;
  bool inEvent;
  char title[TITLE_MAX + 1];
  const char* titleAt;
  size_t titleLength;
  bool titleSet;
  char shortText[SHORT_TEXT_KEPT + 1];
  const char* shortTextAt;
  size_t shortTextLength;
  char startText[START_TEXT_SIZE];
  size_t startLength;
  bool startSet;
  int32_t durationMinutes;
  bool durationSet;
  int64_t descriptionOffset;
  int64_t eventCount;  // 64-bit: a huge file cannot make it wrap
  int64_t channelEventsOffset;
  int64_t lineOffset;
};

void startScheduleState(ScheduleState* state);

// How many bytes of a line's text are stored, at most `limit`: those before
// its first NUL or line feed. The text is `length` bytes long; a line feed
// can only be its last byte.
size_t storedLength(const char* text, size_t length, size_t limit);

// Copies the title and short text that still lie in the block being fed
// into their fields.
inline void pinTexts(ScheduleState* state) {
  if (state->titleAt != state->title) {
    memcpy(state->title, state->titleAt, TITLE_MAX);
    state->titleAt = state->title;
  }
  if (state->shortTextAt != state->shortText) {
    memcpy(state->shortText, state->shortTextAt, SHORT_TEXT_KEPT);
    state->shortTextAt = state->shortText;
  }
}

// --- what each accepted line does -------------------------------------------------
// Texts come with the length that storedLength gives (count) and the number
// of bytes from text that may be read (readable): with a whole field's worth
// a text stays where it is, otherwise it is copied into its field.

// Where a text of count bytes at text is kept: in place or in field.
inline const char* keepText(char* field, size_t limit, const char* text, size_t count,
                            size_t readable) {
  if (readable >= limit) return text;
  memcpy(field, text, count);
  field[count] = '\0';
  return field;
}

// "C": the name after the first space of the text (a NUL ends it sooner), at
// most 30 bytes; without a space the name stays as it was.
void channelLine(ScheduleState* state, const char* text, size_t length);

// "E": opens an event, or restarts the open one, once a channel was seen;
// returns whether it did. Its start time and length follow, when the line
// has them.
inline bool eventLine(ScheduleState* state) {
  if (!state->channelSeen) return false;
  state->shortText[0] = '\0';
  state->shortTextAt = state->shortText;
  state->shortTextLength = 0;
  state->titleSet = false;
  state->startSet = false;
  state->durationSet = false;
  state->inEvent = true;
  return true;
}

// The start time of the open event: from its "E" line, or an "X" line's.
inline void eventStart(ScheduleState* state, int32_t start) {
  state->startLength = static_cast<size_t>(putDecimal(state->startText, start) - state->startText);
  state->startSet = true;
}

// The same, from digits already in the form the index takes: one to ten of
// them, no leading zero, at most 2147483647. START_TEXT_READ bytes from
// digits are readable.
inline void eventStartDigits(ScheduleState* state, const char* digits, size_t count) {
  memcpy(state->startText, digits, START_TEXT_READ);
  state->startLength = count;
  state->startSet = true;
}

// The length of the open event: whole minutes, from seconds on its "E" line
// or minutes on an "L" line.
inline void eventMinutes(ScheduleState* state, int32_t minutes) {
  state->durationMinutes = minutes;
  state->durationSet = true;
}

inline void eventSeconds(ScheduleState* state, int32_t seconds) {
  eventMinutes(state, seconds / 60);
}

// "X" and "L": honoured in an open event.
inline void startLine(ScheduleState* state, int32_t start) {
  if (state->inEvent) eventStart(state, start);
}

inline void lengthLine(ScheduleState* state, int32_t minutes) {
  if (state->inEvent) eventMinutes(state, minutes);
}

// "T": an empty title replaces the text but does not make a title set.
inline void titleLine(ScheduleState* state, const char* text, size_t count, size_t readable) {
  if (!state->inEvent) return;
  state->titleAt = keepText(state->title, TITLE_MAX, text, count, readable);
  state->titleLength = count;
  if (count > 0) state->titleSet = true;
}

// "S".
inline void shortTextLine(ScheduleState* state, const char* text, size_t count,
                          size_t readable) {
  if (!state->inEvent) return;
  state->shortTextAt = keepText(state->shortText, SHORT_TEXT_KEPT, text, count, readable);
  state->shortTextLength = count;
}

// "D": the offset just past the latest accepted line, which is where this
// line starts unless ignored lines came between.
inline void descriptionLine(ScheduleState* state) {
  if (state->inEvent) state->descriptionOffset = state->lineOffset;
}

// "e": the entry of a complete event; every "e" line counts.
inline void eventEndLine(ScheduleState* state, IndexWriter* writer) {
  if (state->inEvent && state->titleSet && state->startSet && state->durationSet) {
    writeEventEntry(writer, state->titleAt, state->titleLength, state->shortTextAt,
                    state->shortTextLength, state->startText, state->startLength,
                    static_cast<int64_t>(state->durationMinutes) * 60, state->descriptionOffset);
  }
  ++state->eventCount;
  state->inEvent = false;
  state->descriptionOffset = -1;
}

// "c": the channel's entry, and the next block starts; an open event stays open.
void channelEndLine(ScheduleState* state, IndexWriter* writer);

#endif
