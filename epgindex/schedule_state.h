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
  char titleRoom[FIELD_READABLE];
  FieldText title;
  bool titleSet;
  char shortTextRoom[FIELD_READABLE];
  FieldText shortText;
  int32_t startTime;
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
// into their rooms.
inline void pinTexts(ScheduleState* state) {
  if (state->title.at != state->titleRoom) {
    memcpy(state->titleRoom, state->title.at, FIELD_READABLE);
    state->title.at = state->titleRoom;
  }
  if (state->shortText.at != state->shortTextRoom) {
    memcpy(state->shortTextRoom, state->shortText.at, FIELD_READABLE);
    state->shortText.at = state->shortTextRoom;
  }
}

// --- what each accepted line does -------------------------------------------------
// Texts come with the length that storedLength gives (count) and the number
// of bytes from text that may be read (readable): keepFieldText keeps them in
// place or copies them.

// "C": the name after the first space of the text (a NUL ends it sooner), at
// most 30 bytes; without a space the name stays as it was.
void channelLine(ScheduleState* state, const char* text, size_t length);

// "E": opens an event, or restarts the open one, once a channel was seen;
// returns whether it did. Its start time and length follow, when the line
// has them.
inline bool eventLine(ScheduleState* state) {
  if (!state->channelSeen) return false;
  state->shortText = FieldText{state->shortTextRoom, 0};
  state->titleSet = false;
  state->startSet = false;
  state->durationSet = false;
  state->inEvent = true;
  return true;
}

// The start time of the open event: from its "E" line, or an "X" line's.
inline void eventStart(ScheduleState* state, int32_t start) {
  state->startTime = start;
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
  state->title = keepFieldText(state->titleRoom, text, count, readable);
  if (count > 0) state->titleSet = true;
}

// "S".
inline void shortTextLine(ScheduleState* state, const char* text, size_t count, size_t readable) {
  if (!state->inEvent) return;
  state->shortText = keepFieldText(state->shortTextRoom, text, count, readable);
}

// "D": the offset just past the latest accepted line, which is where this
// line starts unless ignored lines came between.
inline void descriptionLine(ScheduleState* state) {
  if (state->inEvent) state->descriptionOffset = state->lineOffset;
}

// "e": the entry of a complete event; every "e" line counts.
void eventEndLine(ScheduleState* state, IndexWriter* writer);

// "c": the channel's entry, and the next block starts; an open event stays open.
void channelEndLine(ScheduleState* state, IndexWriter* writer);

#endif
