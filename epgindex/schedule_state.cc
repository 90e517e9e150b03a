// SPDX-License-Identifier: MIT
#include "epgindex/schedule_state.h"

// Zeroing clears every flag, count and length; the two text fields then point into the state's own
// rooms, and -1 marks an event without a description, as the event index prints it.
void startScheduleState(ScheduleState* state) {
  memset(state, 0, sizeof *state);
  state->event.title = FieldText{state->titleRoom, 0};
  state->event.shortText = FieldText{state->shortTextRoom, 0};
  state->event.descriptionOffset = -1;
}

// Cold: built for size, as the rare lines it is for can be.
__attribute__((cold)) void applyRule(ScheduleState* state, IndexWriter* writer, char tag,
                                     const char* text, size_t length, size_t lasting) {
  // Any tag other than the nine handled here leaves the state unchanged.
  switch (tag) {
    case 'C':
      channelLine(state, text, length);
      break;
    case 'E':
      eventLine(state, text, length);
      break;
    case 'T':
      titleLine(state, text, length, lasting);
      break;
    case 'S':
      shortTextLine(state, text, length, lasting);
      break;
    case 'D':
      descriptionLine(state, text, length);
      break;
    case 'X':
      startLine(state, text, length);
      break;
    case 'L':
      lengthLine(state, text, length);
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
}

void handleLine(ScheduleState* state, IndexWriter* writer, const char* line, size_t length,
                size_t lasting, int64_t end) {
  const char* text = line + 2;
  size_t textLength = length - 2;
  size_t textLasting = lasting >= 2 ? lasting - 2 : 0;
  // A line shorter than two bytes, or one whose second byte is NUL, counts as its tag with an
  // empty text. Any second byte other than a space or line feed drops the line, and lineOffset
  // then keeps the end of the latest accepted line.
  if (length < 2 || line[1] == '\0') {
    text = line;
    textLength = 0;
  } else if (line[1] != ' ' && line[1] != '\n') {
    return;
  }
  applyRule(state, writer, line[0], text, textLength, textLasting);
  state->lineOffset = end;
}

void channelLine(ScheduleState* state, const char* text, size_t length) {
  state->channelSeen = true;
  // Single spaces separate the fields; a NUL ends the text.
  size_t space = 0;
  while (space < length && text[space] != ' ' && text[space] != '\0') ++space;
  if (space >= length || text[space] != ' ') return;
  const char* name = text + space + 1;
  // For "1 Beta\n" the space is at 1 and the name's five bytes store as four, the line feed
  // dropped. Without a space the old name stays, though channelSeen is set.
  size_t count = storedLength(name, length - space - 1, CHANNEL_NAME_MAX);
  memcpy(state->channelName, name, count);
  state->channelName[count] = '\0';
  state->channelNameLength = count;
}

void eventEndLine(ScheduleState* state, IndexWriter* writer) {
  if (state->inEvent && state->titleSet && state->startSet && state->durationSet) {
    writeEventEntry(writer, state->event);
  }
  // Every event end is counted, whether or not it gave an entry.
  ++state->eventCount;
  state->inEvent = false;
  state->event.descriptionOffset = -1;
}

void channelEndLine(ScheduleState* state, IndexWriter* writer) {
  writeChannelEntry(writer, state->channelName, state->channelNameLength, state->eventCount,
                    state->channelEventsOffset);
  // The next channel's events start where the event index now ends, so each channel entry holds
  // its own events' offset.
  state->channelEventsOffset = eventIndexLength(*writer);
  state->titleSet = false;
  state->startSet = false;
  state->durationSet = false;
  state->eventCount = 0;
}
