// SPDX-License-Identifier: MIT
#include "epgindex/index_files.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/memory_sink.h"
#include "testing/schedule_builder.h"

namespace {

// Unit tests for the index writer, run against an in-memory sink that records each file's bytes,
// each delivery's size and the number of calls. start() wires a heap-allocated writer to its sink.
// writeEvent places each text in a room of exactly FIELD_READABLE bytes, so any read beyond the
// writer's fixed-size copy goes out of bounds. The tests cover cutting of texts, number formats,
// the event index length, delivery in nearly full buffers, and keeping the first sink failure.
struct Fixture {
  IndexWriter writer;
  MemorySink sink;
};

std::unique_ptr<Fixture> start() {
  // On the heap: the writer alone holds two buffers of 256 KiB each.
  std::unique_ptr<Fixture> f(new Fixture);
  startIndexWriter(&f->writer, toMemory, &f->sink);
  return f;
}

// Writes an event entry from texts of any length, each put into a room of
// exactly a field's worth as the reader keeps them (a read past it is caught
// by the sanitizer); a text longer than its room fills it.
void writeEvent(IndexWriter* writer, const std::string& title, const std::string& shortText,
                int32_t startTime, int32_t minutes, int64_t descriptionOffset) {
  std::unique_ptr<char[]> titleRoom(new char[FIELD_READABLE]);
  std::unique_ptr<char[]> shortRoom(new char[FIELD_READABLE]);
  // A readable count of 0 forces keepFieldText to copy the text into its room.
  FieldText titleText = keepFieldText(titleRoom.get(), title.data(), title.size(), 0);
  FieldText shortField = keepFieldText(shortRoom.get(), shortText.data(), shortText.size(), 0);
  writeEventEntry(writer, EventEntry{titleText, shortField, startTime, minutes, descriptionOffset});
}

TEST(IndexSuffix, NamesBothFiles) {
  EXPECT_STREQ(".idxc", indexSuffix(CHANNEL_INDEX));
  EXPECT_STREQ(".idxe", indexSuffix(EVENT_INDEX));
}

TEST(WriteChannelEntry, CutsTheNameAtThirtyBytes) {
  std::unique_ptr<Fixture> f = start();
  std::string name40(40, 'n');
  writeChannelEntry(&f->writer, name40.c_str(), 40, 2, 0);
  writeChannelEntry(&f->writer, "", 0, 0, 17);
  // INT64_MAX must come out with all 19 digits, and -1 with its sign.
  writeChannelEntry(&f->writer, "Beta", 4, INT64_MAX, -1);
  ASSERT_EQ(0, flushIndexes(&f->writer));
  EXPECT_EQ(std::string(30, 'n') + "\f2\f0\n" + "\f0\f17\n" + "Beta\f9223372036854775807\f-1\n",
            f->sink.files[CHANNEL_INDEX]);
  EXPECT_EQ("", f->sink.files[EVENT_INDEX]);
}

TEST(WriteEventEntry, CutsTextsAtAHundredBytesAndWritesEveryField) {
  std::unique_ptr<Fixture> f = start();
  std::string title120 = std::string(100, 't') + std::string(20, 'u');
  std::string short150 = std::string(100, 's') + std::string(50, 'v');
  writeEvent(&f->writer, title120, short150, INT32_MIN, INT32_MAX, 4);
  writeEvent(&f->writer, "a\fb", "", 0, 0, -1);  // a form feed passes unchanged
  ASSERT_EQ(0, flushIndexes(&f->writer));
  // 128849018820 is INT32_MAX minutes times 60.
  EXPECT_EQ(eventEntry(std::string(100, 't'), std::string(100, 's'), INT32_MIN, 128849018820LL, 4) +
                "a\fb\f\f0\f0\f-1\n",
            f->sink.files[EVENT_INDEX]);
  EXPECT_EQ("", f->sink.files[CHANNEL_INDEX]);
}

TEST(EventIndexLength, CountsBufferedBytes) {
  std::unique_ptr<Fixture> f = start();
  EXPECT_EQ(0, eventIndexLength(f->writer));
  writeEvent(&f->writer, "News", "", 100, 5, 30);
  writeChannelEntry(&f->writer, "Alpha", 5, 2, 0);  // the channel index does not count
  // "News" 4, four form feeds 4, "100" 3, "300" 3, "30" 2 and the newline 1 make 17.
  EXPECT_EQ(17, eventIndexLength(f->writer));
  EXPECT_TRUE(f->sink.deliveries[EVENT_INDEX].empty());  // still buffered
}

TEST(IndexWriter, DeliversLargeOutputInFullBuffersOfWholeEntries) {
  std::unique_ptr<Fixture> f = start();
  std::string expected;
  // 16384 entries of at least 21 bytes each, more than one buffer holds, so deliveries happen
  // before the flush.
  for (int i = 0; i < static_cast<int>(INDEX_BUFFER_SIZE / 16); ++i) {
    std::string title = "Event " + std::to_string(i);
    writeEvent(&f->writer, title, "short", i, i, -1);
    expected += eventEntry(title, "short", i, 60 * i, -1);
  }
  EXPECT_EQ(static_cast<int64_t>(expected.size()), eventIndexLength(f->writer));
  ASSERT_EQ(0, flushIndexes(&f->writer));
  EXPECT_EQ(expected, f->sink.files[EVENT_INDEX]);
  const std::vector<size_t>& sizes = f->sink.deliveries[EVENT_INDEX];
  ASSERT_GE(sizes.size(), 2u);
  for (size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_LE(sizes[i], size_t{INDEX_BUFFER_SIZE});
    // reserveEntry delivers only when the room left is below one entry's maximum, so every
    // delivery but the last must be close to a full buffer.
    EXPECT_GT(sizes[i], size_t{INDEX_BUFFER_SIZE} - 300);  // no early, small writes
  }
  // Flushing again delivers nothing more.
  ASSERT_EQ(0, flushIndexes(&f->writer));
  EXPECT_EQ(expected, f->sink.files[EVENT_INDEX]);
}

TEST(IndexWriter, KeepsTheFirstFailureAndDeliversNothingAfterIt) {
  std::unique_ptr<Fixture> f = start();
  // The test expects the failure, ENOSPC, on the sink's first call: the event buffer filling up
  // during the loop.
  f->sink.failAt = 1;
  const int events = static_cast<int>(INDEX_BUFFER_SIZE / 16);  // more than a buffer holds
  for (int i = 0; i < events; ++i) writeEvent(&f->writer, "title", "short", i, 1, -1);
  EXPECT_EQ(ENOSPC, f->writer.error);
  EXPECT_EQ(EVENT_INDEX, f->writer.failedFile);
  writeChannelEntry(&f->writer, "A", 1, events, 0);
  EXPECT_EQ(ENOSPC, flushIndexes(&f->writer));
  EXPECT_EQ(EVENT_INDEX, f->writer.failedFile);
  // After the failure, neither the rest of the event index nor the channel index reaches the sink,
  // since deliverIndex checks the stored error first.
  EXPECT_EQ(1, f->sink.calls);  // the channel index was not tried
  EXPECT_EQ("", f->sink.files[CHANNEL_INDEX]);
}

}  // namespace
