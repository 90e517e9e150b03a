// SPDX-License-Identifier: MIT
#include "epgindex/schedule_state.h"

void startScheduleState(ScheduleState* state) {
  memset(state, 0, sizeof *state);
  state->title = FieldText{state->titleRoom, 0};
  state->shortText = FieldText{state->shortTextRoom, 0};
  state->descriptionOffset = -1;
}

void channelLine(ScheduleState* state, const char* text, size_t length) {
  state->channelSeen = true;
  // Single spaces separate the fields; a NUL ends the text.
  size_t space = 0;
  while (space < length && text[space] != ' ' && text[space] != '\0') ++space;
  if (space >= length || text[space] != ' ') return;
  const char* name = text + space + 1;
  size_t count = storedLength(name, length - space - 1, CHANNEL_NAME_MAX);
  memcpy(state->channelName, name, count);
  state->channelName[count] = '\0';
  state->channelNameLength = count;
}

void eventEndLine(ScheduleState* state, IndexWriter* writer) {
  if (state->inEvent && state->titleSet && state->startSet && state->durationSet) {
    writeEventEntry(writer, state->title, state->shortText, state->startTime,
                    static_cast<int64_t>(state->durationMinutes) * 60, state->descriptionOffset);
  }
  ++state->eventCount;
  state->inEvent = false;
  state->descriptionOffset = -1;
}

void channelEndLine(ScheduleState* state, IndexWriter* writer) {
  writeChannelEntry(writer, state->channelName, state->channelNameLength, state->eventCount,
                    state->channelEventsOffset);
  state->channelEventsOffset = eventIndexLength(*writer);
  state->titleSet = false;
  state->startSet = false;
  state->durationSet = false;
  state->eventCount = 0;
}
