// SPDX-License-Identifier: MIT
#include "epgindex/schedule_reader.h"

#include <errno.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "epgindex/schedule_file.h"
#include "gtest/gtest.h"
#include "testing/case_name.h"
#include "testing/memory_sink.h"
#include "testing/schedule_bytes.h"
#include "testing/schedule_cases.h"

namespace {

// Reader and writer are too large for the stack.
struct Indexed {
  ScheduleReader reader;
  IndexWriter writer;
  MemorySink out;
};

std::unique_ptr<Indexed> indexBytes(const std::string& schedule, size_t blockSize) {
  std::unique_ptr<Indexed> run(new Indexed);
  startIndexWriter(&run->writer, toMemory, &run->out);
  EXPECT_EQ(0, indexScheduleBytes(&run->reader, &run->writer, schedule.data(), schedule.size(),
                                  blockSize));
  return run;
}

// --- stored texts ----------------------------------------------------------

struct StoredCase {
  const char* name;
  std::string text;
  size_t limit;
  size_t stored;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredLengthTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredLengthTest, StopsAtANulTheLineFeedOrTheLimit) {
  const StoredCase& c = GetParam();
  EXPECT_EQ(c.stored, storedLength(c.text.data(), c.text.size(), c.limit));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredLengthTest,
    ::testing::Values(
        StoredCase{"Plain", "News", 100, 4}, StoredCase{"LineFeedDropped", "News\n", 100, 4},
        StoredCase{"CarriageReturnKept", "News\r\n", 100, 5},
        StoredCase{"OnlyALineFeed", "\n", 100, 0}, StoredCase{"Empty", "", 100, 0},
        StoredCase{"NulEnds", std::string("a\0b\n", 4), 100, 1},
        StoredCase{"NulFirst", std::string("\0b", 2), 100, 0},
        StoredCase{"CutAtTheLimit", std::string(120, 't') + "\n", 100, 100},
        StoredCase{"LineFeedJustPastTheLimit", std::string(100, 't') + "\n", 100, 100},
        StoredCase{"LineFeedAtTheLimit", std::string(99, 't') + "\n", 100, 99},
        StoredCase{"NulPastTheLimit", std::string(100, 't') + std::string(1, '\0'), 100, 100}),
    CaseName());

TEST(ChannelLine, TakesThirtyBytesAfterTheFirstSpace) {
  ScheduleState state;
  startScheduleState(&state);
  EXPECT_STREQ("", state.channelName);
  EXPECT_EQ(0u, state.channelNameLength);
  EXPECT_FALSE(state.channelSeen);
  const std::string text = "1 " + std::string(40, 'n') + "\n";
  channelLine(&state, text.data(), text.size());
  EXPECT_EQ(std::string(30, 'n'), state.channelName);
  EXPECT_TRUE(state.channelSeen);
  channelLine(&state, "word\n", 5);  // no space: unchanged
  EXPECT_EQ(std::string(30, 'n'), state.channelName);
  channelLine(&state, "1 Beta\n", 7);
  EXPECT_STREQ("Beta", state.channelName);
  EXPECT_EQ(4u, state.channelNameLength);
  channelLine(&state, "1 Gamma", 4);  // its length ends it
  EXPECT_STREQ("Ga", state.channelName);
  channelLine(&state, "1\0 Delta", 9);  // a NUL ends the text before the space
  EXPECT_STREQ("Ga", state.channelName);
}

// --- whole schedules, fed in blocks of every size --------------------------

class ScheduleReaderTest : public ::testing::TestWithParam<std::tuple<ScheduleCase, size_t>> {};

TEST_P(ScheduleReaderTest, WritesTheExpectedIndexes) {
  const ScheduleCase& c = std::get<0>(GetParam());
  std::unique_ptr<Indexed> run = indexBytes(c.schedule, std::get<1>(GetParam()));
  EXPECT_EQ(c.channelIndex, run->out.files[CHANNEL_INDEX]);
  EXPECT_EQ(c.eventIndex, run->out.files[EVENT_INDEX]);
  EXPECT_EQ(static_cast<int64_t>(c.eventIndex.size()), eventIndexLength(run->writer));
}

// 0 feeds the whole schedule as one block.
INSTANTIATE_TEST_SUITE_P(
    Table, ScheduleReaderTest,
    ::testing::Combine(::testing::ValuesIn(scheduleCases()),
                       ::testing::Values(size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64},
                                         size_t{READ_BLOCK_SIZE}, size_t{0})),
    [](const ::testing::TestParamInfo<std::tuple<ScheduleCase, size_t>>& info) {
      size_t block = std::get<1>(info.param);
      return std::get<0>(info.param).name + "_Block" +
             (block == 0 ? std::string("Whole") : std::to_string(block));
    });

TEST(ScheduleReader, EmptyBlocksChangeNothing) {
  std::unique_ptr<Indexed> run(new Indexed);
  startIndexWriter(&run->writer, toMemory, &run->out);
  startScheduleReader(&run->reader, &run->writer);
  const std::string parts[] = {"C 1 A", "", "\nE 1 2 60\nT t", "", "\ne", "", "\nc"};
  for (const std::string& part : parts) {
    ASSERT_EQ(0, feedSchedule(&run->reader, part.data(), part.size()));
  }
  ASSERT_EQ(0, finishSchedule(&run->reader));
  ASSERT_EQ(0, flushIndexes(&run->writer));
  EXPECT_EQ("A\f1\f0\n", run->out.files[CHANNEL_INDEX]);
  EXPECT_EQ("t\f\f2\f60\f-1\n", run->out.files[EVENT_INDEX]);
}

TEST(ScheduleReader, ReturnsTheWritersFirstFailure) {
  // More event entries than the writer buffers: a delivery within the feed.
  std::string schedule = "C 1 A\n";
  while (schedule.size() < 2 * INDEX_BUFFER_SIZE) schedule += "E 1 100 60\nT title\ne\n";
  std::unique_ptr<Indexed> run(new Indexed);
  run->out.failAt = 1;
  startIndexWriter(&run->writer, toMemory, &run->out);
  startScheduleReader(&run->reader, &run->writer);
  EXPECT_EQ(ENOSPC, feedSchedule(&run->reader, schedule.data(), schedule.size()));
  EXPECT_EQ(ENOSPC, finishSchedule(&run->reader));
  EXPECT_EQ(ENOSPC, feedSchedule(&run->reader, "c\n", 2));
  EXPECT_EQ(1, run->out.calls);
}

// --- the quick path against the general path ------------------------------

// Lines in the usual forms and near them, each without its line feed: ids of
// every length, numbers at the 32-bit limits and past them, signs, white
// space, NUL bytes, texts around 100 bytes and lines around the piece limit.
std::vector<std::string> edgeLines() {
  const std::string nul(1, '\0');
  const std::string x99(99, 'x'), x100(100, 'x'), x101(101, 'x');
  return {"C 1 Alpha", "C 2 Beta gamma", "COnlyWord", "C", "E 1 1767225600 1800", "E 12345 100 60",
          "E 1234567 100 60", "E 12345678 100 60", "E  100 60", "E 1 2147483647 2147483647",
          "E 1 2147483648 4294967295", "E 1 4294967296 9999999999", "E 1 0000000001 0000000060",
          "E 1 00000000001 60", "E 1 60 00000000060", "E 1 99999999999 60", "E 1 0 0",
          "E 1 0123 60", "E 1 2147483646 60", "E 12345678 2147483647 60", "E 1 +100 60",
          "E 1 -100 -60", "E 1 100 +60", "E 1  100 60", "E 1 \t100 60", "E 1 100  60",
          "E 1 100 60 70", "E 1 100 60 ", "E 1 100", "E 1", "E", "E 1 100 60\r", "E 1 100x60",
          "E 1 100-60", "E 1 100 60x", "E 123456789 100 60", "E 1" + nul + " 100 60",
          "E 1 10" + nul + "0 60", "E 1 100 6" + nul + "0", "E " + nul + " 100 60", "Ex 1 100 60",
          "E\t1 100 60", "E 1\n100 60", "E 1\n2 3 4",
          // Fields that end at the line feed, digits on the next line: a rule
          // that reads up to the piece limit must not take them.
          "E 1 100 \n60", "E 1 \n100 60", "E 1 100 \t\n+60", "X \n5", "L \t\n7", "T title", "T",
          "T ", "T " + x99, "T " + x100, "T " + x101, "T a" + nul + "b", "T " + nul,
          "T" + nul + "x", "T x\r", "Tx title", "S short", "S ", "S " + x100,
          "S " + x100 + nul + "y", "S " + std::string(50, 's') + nul + x100, "S " + x99 + nul + "z",
          // NULs and line feeds at the edges of the chunks that texts are scanned in.
          "T " + std::string(15, 'x') + nul + "y", "T " + std::string(16, 'x') + nul + "y",
          "T " + std::string(31, 'x'), "T " + std::string(32, 'x'), "T " + x99 + nul,
          "T " + x99 + nul + "y", "S", "D desc", "D", "D" + nul, "Dx", "D " + std::string(700, 'd'),
          "X 100", "X 2147483648", "X -5", "X +7", "X  9", "X 12x", "X 12 e", "X 9999999999",
          "X 99999999999", "X 0000000000", "X", "X 1" + nul + "2", "L 31", "L -1", "L 2147483647",
          "L 3 ", "L 7xc", "L", "e", "e\r", "e" + nul + "x", "ex", "c", "c\r", "cx", "",
          "Z other tag", nul + " NUL tag",
          // Around the piece limit of 20022 bytes, line feed included.
          "T " + std::string(20019, 't'), "T " + std::string(20020, 't'),
          "D " + std::string(20020, 'd') + "e", "S " + std::string(40050, 's'),
          "E 1 " + std::string(20030, '7'), "E " + std::string(20018, '1') + " 5 60"};
}

// A schedule of events in the usual forms with edge lines among their lines
// and between them, in an order drawn from `seed`; some lines cross the piece
// limit. An odd seed starts with a channel line; with an even one, events
// come before the first "C" line and the last line lacks its line feed.
std::string mixedSchedule(uint64_t seed, int lines) {
  const std::vector<std::string> edges = edgeLines();
  std::string out = seed % 2 != 0 ? "C 1 Alpha\n" : "";
  uint64_t random = seed;
  auto next = [&random](uint64_t n) {
    random = random * 6364136223846793005ULL + 1442695040888963407ULL;
    return (random >> 33) % n;
  };
  auto edge = [&]() { return next(3) == 0 ? edges[next(edges.size())] + "\n" : std::string(); };
  for (int i = 0; i < lines; ++i) {
    out += edge();
    out += "E " + std::to_string(i) + " " + std::to_string(1767225600 + 60 * i) + " 1800\n";
    out += edge();
    out += "T " + std::string(next(120), static_cast<char>('a' + i % 26)) + "\n";
    out += edge();
    if (next(2) == 0) out += "S " + std::string(next(300), 's') + "\n";
    out += edge();
    if (next(2) == 0) out += "D " + std::string(next(900), 'd') + "\n";
    out += edge();
    if (next(5) == 0) out += "X " + std::to_string(next(4000000000)) + "\n";
    if (next(5) == 0) out += "L " + std::to_string(next(200)) + "\n";
    out += edge();
    out += next(10) == 0 ? "c\n" : "e\n";
  }
  if (seed % 2 == 0) out.pop_back();
  return out;
}

TEST(QuickPath, AgreesWithTheGeneralPathOnEdgeLines) {
  // Block sizes that cut lines short of the quick path's span, and pieces
  // across block edges.
  const size_t blocks[] = {0, 2, 39, 40, 41, 4096, 20021, 20022, 20023, READ_BLOCK_SIZE};
  for (uint64_t seed : {1, 2, 3}) {
    const std::string schedule = mixedSchedule(seed, 1000);
    // Fed one byte at a time, every piece takes the general path.
    std::unique_ptr<Indexed> reference = indexBytes(schedule, 1);
    ASSERT_FALSE(reference->out.files[EVENT_INDEX].empty());
    for (size_t block : blocks) {
      std::unique_ptr<Indexed> run = indexBytes(schedule, block);
      EXPECT_EQ(reference->out.files[CHANNEL_INDEX], run->out.files[CHANNEL_INDEX])
          << "seed " << seed << ", block " << block;
      EXPECT_EQ(reference->out.files[EVENT_INDEX], run->out.files[EVENT_INDEX])
          << "seed " << seed << ", block " << block;
    }
  }
}

TEST(QuickPath, ReadsEventLinesLikeTheGeneralPath) {
  // Each edge line as the event line of an otherwise whole event, with room
  // behind it for the quick path to read: start and length as the general
  // path sees them, or no entry at all.
  for (const std::string& line : edgeLines()) {
    const std::string schedule = "C 1 A\n" + line + "\nT t\ne\nc\n" + std::string(64, '\n');
    std::unique_ptr<Indexed> whole = indexBytes(schedule, 0);
    std::unique_ptr<Indexed> reference = indexBytes(schedule, 1);
    EXPECT_EQ(reference->out.files[EVENT_INDEX], whole->out.files[EVENT_INDEX])
        << testing::PrintToString(line);
    EXPECT_EQ(reference->out.files[CHANNEL_INDEX], whole->out.files[CHANNEL_INDEX])
        << testing::PrintToString(line);
  }
}

}  // namespace

// Schedules and event indexes past 2 GiB and 4 GiB: offsets must stay 64-bit
// on 32-bit receivers too. The reader and the writer are started as if that
// many bytes had already gone by.
TEST(ScheduleReader, OffsetsPastTwoAndFourGibibytes) {
  const std::string schedule = "C 1 A\nE 1 100 600\nT t\nD d\ne\nc\nE 2 100 60\nT u\ne\nc\n";
  const int64_t descriptionAt = 22;  // of "D d" in the schedule
  const std::string firstEvent = "t\f\f100\f600\f";
  for (int64_t base : {(INT64_C(1) << 31) - 3, (INT64_C(1) << 32) + 7, INT64_C(5) << 32}) {
    std::unique_ptr<Indexed> run(new Indexed);
    startIndexWriter(&run->writer, toMemory, &run->out);
    startScheduleReader(&run->reader, &run->writer);
    run->reader.offset = base;
    run->reader.state.lineOffset = base;
    run->reader.state.channelEventsOffset = base;
    run->writer.files[EVENT_INDEX].length = base;
    ASSERT_EQ(0, feedSchedule(&run->reader, schedule.data(), schedule.size()));
    ASSERT_EQ(0, finishSchedule(&run->reader));
    ASSERT_EQ(0, flushIndexes(&run->writer));

    const std::string first = firstEvent + std::to_string(base + descriptionAt) + "\n";
    EXPECT_EQ(first + "u\f\f100\f60\f-1\n", run->out.files[EVENT_INDEX]) << base;
    EXPECT_EQ("A\f1\f" + std::to_string(base) + "\nA\f1\f" +
                  std::to_string(base + static_cast<int64_t>(first.size())) + "\n",
              run->out.files[CHANNEL_INDEX])
        << base;
  }
}
