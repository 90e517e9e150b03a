// SPDX-License-Identifier: MIT
#include "testing/schedule_builder.h"

#include "testing/file_io.h"

ScheduleBuilder::ScheduleBuilder(const std::string& lineEnd) : lineEnd_(lineEnd) {}

ScheduleBuilder& ScheduleBuilder::line(const std::string& text) {
  bytes_ += text + lineEnd_;
  return *this;
}

ScheduleBuilder& ScheduleBuilder::tagged(char tag, const std::string& text) {
  return line(std::string(1, tag) + " " + text);
}

ScheduleBuilder& ScheduleBuilder::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

// With the default id, channel("Alpha") adds "C 1 Alpha" and the line end.
ScheduleBuilder& ScheduleBuilder::channel(const std::string& name, const std::string& id) {
  return tagged('C', id + " " + name);
}

// Fields are appended in order, so event("", "600") gives "E 1 600", with its seconds in the
// start's place.
ScheduleBuilder& ScheduleBuilder::event(const std::string& start, const std::string& seconds,
                                        const std::string& id) {
  std::string text = id;
  if (!start.empty()) text += " " + start;
  if (!seconds.empty()) text += " " + seconds;
  return tagged('E', text);
}

ScheduleBuilder& ScheduleBuilder::mark(int64_t* offset) {
  *offset = this->offset();
  return *this;
}

void ScheduleBuilder::write(const std::string& path) const { writeFile(path, bytes_); }

// Fields are separated by form feeds: channelEntry("Alpha", 1, 0) gives "Alpha\f1\f0\n".
std::string channelEntry(const std::string& name, int64_t eventCount, int64_t eventsOffset) {
  return name + "\f" + std::to_string(eventCount) + "\f" + std::to_string(eventsOffset) + "\n";
}

std::string eventEntry(const std::string& title, const std::string& shortText, int64_t start,
                       int64_t seconds, int64_t descriptionOffset) {
  return title + "\f" + shortText + "\f" + std::to_string(start) + "\f" + std::to_string(seconds) +
         "\f" + std::to_string(descriptionOffset) + "\n";
}

// Gives "C 1 Alpha\nE 1 100 600\nT News\ne\nc\n".
std::string smallSchedule() {
  return ScheduleBuilder()
      .channel("Alpha")
      .event("100", "600")
      .title("News")
      .endEvent()
      .endChannel()
      .bytes();
}

std::string smallChannelIndex() { return channelEntry("Alpha", 1, 0); }

// A description offset of -1 stands for an event without a "D" line.
std::string smallEventIndex() { return eventEntry("News", "", 100, 600, -1); }

void writeOldIndexes(const std::string& schedulePath) {
  writeFile(schedulePath + ".idxc", "old channels\n");
  writeFile(schedulePath + ".idxe", "old events\n");
}

// The size is checked only before each channel and each event, so the text can pass `bytes` by one
// event and a "c" line; the 4096 reserved bytes cover that. Event numbers run on across channels,
// 200 to each, shifted by the seed. A description holds 300 + (n * 7919) % 700 bytes of 'x', which
// is 519 for n = 1, so every description is 300 to 999 bytes long.
std::string sizedSchedule(size_t bytes, unsigned seed) {
  std::string text;
  text.reserve(bytes + 4096);
  const std::string filler(1000, 'x');
  unsigned channel = 0;
  while (text.size() < bytes) {
    text += "C " + std::to_string(channel) + " Channel " + std::to_string(channel + seed) + "\n";
    for (unsigned event = 0; event < 200 && text.size() < bytes; ++event) {
      unsigned n = channel * 200 + event + seed;
      text += "E " + std::to_string(n) + " " + std::to_string(1700000000 + 60 * n) + " 3600\n";
      text += "T Title " + std::to_string(n) + "\n";
      text += "S Short " + std::to_string(n % 97) + "\n";
      text += "D " + filler.substr(0, 300 + (n * 7919) % 700) + "\n";
      text += "e\n";
    }
    text += "c\n";
    ++channel;
  }
  return text;
}
