// SPDX-License-Identifier: MIT
// epgindex end to end under injected faults: a schedule file that cannot be
// opened or read, index files that cannot be created, written, synced or named.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/case_name.h"
#include "testing/dir_listing.h"
#include "testing/fault_injection.h"
#include "testing/file_io.h"
#include "testing/run_program.h"
#include "testing/schedule_builder.h"

namespace {

const std::string kSchedule = smallSchedule();

enum Fault { OPEN, READ, WRITE, SYNC, RENAME };

struct Case {
  const char* name;
  Fault fault;
  const char* suffix;  // of the path that fails: "" for the schedule file
  long after;          // bytes read or written before the fault
  const char* message;  // %s: the schedule file's path
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"ScheduleUnreadable", OPEN, "", 0, "ouverture fichier %s impossible\n"},
    {"ChannelTemporaryCannotBeCreated", OPEN, ".idxc.tmp*", 0,
     "creation fichier %s.idxc impossible\n"},
    {"EventTemporaryCannotBeCreated", OPEN, ".idxe.tmp*", 0,
     "creation fichier %s.idxe impossible\n"},
    {"LockFileCannotBeCreated", OPEN, ".idxlock", 0, "creation fichier %s.idxc impossible\n"},
    {"ReadErrorAtOnce", READ, "", 0, "epgindex: read error on %s: Input/output error\n"},
    {"ReadErrorMidLine", READ, "", 15, "epgindex: read error on %s: Input/output error\n"},
    {"ReadErrorBeforeTheLastByte", READ, "", static_cast<long>(kSchedule.size()) - 1,
     "epgindex: read error on %s: Input/output error\n"},
    {"ChannelIndexDiskFull", WRITE, ".idxc.tmp*", 0,
     "epgindex: write error on %s.idxc: No space left on device\n"},
    {"EventIndexDiskFullMidEntry", WRITE, ".idxe.tmp*", 7,
     "epgindex: write error on %s.idxe: No space left on device\n"},
    {"ChannelIndexSyncFails", SYNC, ".idxc.tmp*", 0,
     "epgindex: write error on %s.idxc: Input/output error\n"},
    {"EventIndexSyncFails", SYNC, ".idxe.tmp*", 0,
     "epgindex: write error on %s.idxe: Input/output error\n"},
    // The event index is renamed first; when the channel index then cannot
    // take its name, the old event index is put back.
    {"EventIndexCannotTakeItsName", RENAME, ".idxe", 0, "creation fichier %s.idxe impossible\n"},
    {"ChannelIndexCannotTakeItsName", RENAME, ".idxc", 0,
     "creation fichier %s.idxc impossible\n"},
};

class EpgindexFaultTest : public ::testing::TestWithParam<Case> {};

// Each case runs with and without old index files beside the schedule: after
// any failure the directory is exactly as it was.
TEST_P(EpgindexFaultTest, ReportsOnceAndKeepsTheOldIndexes) {
  const Case& c = GetParam();
  for (bool oldIndexes : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("week.txt");
    writeFile(path, kSchedule);
    if (oldIndexes) writeOldIndexes(path);
    const std::string before = listing(dir.path());
    Faults faults;
    const std::string failing = path + c.suffix;
    switch (c.fault) {
      case OPEN:
        faults.openFails = failing;
        // Refused for want of room, not of permission: no rewriting in place.
        faults.openErrno = ENOSPC;
        break;
      case READ:
        faults.readFails = failing;
        faults.readAfter = c.after;
        break;
      case WRITE:
        faults.writeFails = failing;
        faults.writeAfter = c.after;
        break;
      case SYNC:
        faults.syncFails = failing;
        break;
      case RENAME:
        faults.renameFails = failing;
        break;
    }
    RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));

    std::string message = c.message;
    message.replace(message.find("%s"), 2, path);
    EXPECT_EQ(message, result.err) << oldIndexes;
    EXPECT_EQ("", result.out) << oldIndexes;
    EXPECT_EQ(1, result.status) << oldIndexes;
    EXPECT_EQ(before, listing(dir.path())) << oldIndexes;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EpgindexFaultTest, ::testing::ValuesIn(kCases), CaseName());

// A lock file that another run may hold stays, whatever made opening it fail
// for want of descriptors or memory, or by an I/O error: the run fails rather
// than take the lock from the other run.
TEST(EpgindexFaults, ALockFileThatCannotBeOpenedNowIsKept) {
  for (int error : {EMFILE, ENFILE, ENOMEM, EIO}) {
    TempDir dir;
    const std::string path = dir.file("week.txt");
    writeFile(path, kSchedule);
    writeOldIndexes(path);
    writeFile(path + ".idxlock", "");
    const std::string before = listing(dir.path());
    Faults faults;
    faults.openFails = path + ".idxlock";
    faults.openErrno = error;
    RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
    EXPECT_EQ("creation fichier " + path + ".idxc impossible\n", result.err) << error;
    EXPECT_EQ(1, result.status) << error;
    EXPECT_EQ(before, listing(dir.path())) << error;
  }
}

// A file system that cannot map the schedule, from its start or after the
// first windows: the rest is read, and the indexes are the same.
TEST(EpgindexFaults, WhatCannotBeMappedIsReadToTheSameIndexes) {
  const std::string schedule = sizedSchedule(size_t{20} << 20, 12);
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, schedule);
  RunResult mapped = runProgram(QUARN_EPGINDEX_BIN, {path});
  ASSERT_EQ(0, mapped.status) << mapped.err;
  const std::string channels = readFile(path + ".idxc"), events = readFile(path + ".idxe");
  ASSERT_NE("", events);
  for (long after : {0, 1, 2}) {
    Faults faults;
    faults.mapFails = path;
    faults.mapAfter = after;
    RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
    EXPECT_EQ(0, result.status) << after << result.err;
    EXPECT_EQ(channels, readFile(path + ".idxc")) << after;
    EXPECT_EQ(events, readFile(path + ".idxe")) << after;
  }
}

// What reaches the file system, in order: both temporaries written and synced
// before either is renamed, the event index renamed first, the directory
// synced after the renames, and nothing else opened for writing but the lock
// file.
TEST(EpgindexFaults, SyncsBothTemporariesBeforeRenamingEither) {
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, kSchedule);
  writeFile(path + ".idxc", "old channels\n");
  Faults faults;
  faults.traceFile = dir.file("trace");
  RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
  ASSERT_EQ(0, result.status) << result.err;

  std::string trace = readFile(faults.traceFile);
  std::string temps[2];  // channel, event
  std::vector<std::string> lines;
  for (size_t start = 0; start < trace.size();) {
    size_t end = trace.find('\n', start);
    lines.push_back(trace.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& line : lines) {
    for (int i = 0; i < 2; ++i) {
      const std::string prefix = "open " + path + (i == 0 ? ".idxc.tmp" : ".idxe.tmp");
      if (line.compare(0, prefix.size(), prefix) == 0) temps[i] = line.substr(5);
    }
  }
  ASSERT_FALSE(temps[0].empty()) << trace;
  ASSERT_FALSE(temps[1].empty()) << trace;
  const std::vector<std::string> expected = {
      "open " + path + ".idxlock", "open " + temps[0],     "open " + temps[1],
      "fdatasync " + temps[0],     "fdatasync " + temps[1], "close " + temps[0],
      "close " + temps[1],
      // No old event index to swap out: a plain rename instead.
      "exchange " + temps[1] + " " + path + ".idxe", "rename " + temps[1] + " " + path + ".idxe",
      "rename " + temps[0] + " " + path + ".idxc",
      // Else a power cut could bring the old pair back beside a schedule that
      // the add-on has already read the new offsets for.
      "fsync " + dir.path(), "close " + path + ".idxlock",
  };
  EXPECT_EQ(expected, lines);
  EXPECT_EQ(smallChannelIndex(), readFile(path + ".idxc"));
}

// --- a directory that takes no new file -------------------------------------------

struct InPlaceCase {
  const char* name;
  void (*prepare)(const std::string& path);  // lays out the old indexes
  bool rewritten;       // else: refused, the directory as it was
  const char* message;  // for a refusal; %s: the schedule file's path
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

void oldPair(const std::string& path) {
  writeFile(path + ".idxc", std::string(5000, 'c'));  // longer than the new ones
  writeFile(path + ".idxe", "old events\n");
}

const InPlaceCase kInPlace[] = {
    {"RewritesTwoRegularFiles", oldPair, true, ""},
    {"RefusesWithoutAnEventIndex",
     [](const std::string& path) { writeFile(path + ".idxc", "old channels\n"); }, false,
     "creation fichier %s.idxe impossible\n"},
    {"RefusesAChannelIndexWithTwoNames",
     [](const std::string& path) {
       oldPair(path);
       ASSERT_EQ(0, link((path + ".idxc").c_str(), (path + ".second").c_str()));
     },
     false, "creation fichier %s.idxc impossible\n"},
    {"RefusesALinkAtTheEventIndex",
     [](const std::string& path) {
       writeFile(path + ".idxc", "old channels\n");
       writeFile(path + ".other", "other\n");
       ASSERT_EQ(0, symlink((path + ".other").c_str(), (path + ".idxe").c_str()));
     },
     false, "creation fichier %s.idxe impossible\n"},
};

class EpgindexInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

// Where neither the lock file nor a temporary can be made (a read-only
// directory), the old index files are rewritten where they stand, but only
// when both are plain files with no other name.
TEST_P(EpgindexInPlaceTest, RewritesOnlyPlainOldIndexes) {
  const InPlaceCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, kSchedule);
  c.prepare(path);
  const std::string before = listing(dir.path());
  struct stat channelsBefore;
  const bool hadChannels = stat((path + ".idxc").c_str(), &channelsBefore) == 0;
  RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(noNewFilesBeside(path)));
  if (c.rewritten) {
    EXPECT_EQ("", result.err);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(smallChannelIndex(), readFile(path + ".idxc"));
    EXPECT_EQ(smallEventIndex(), readFile(path + ".idxe"));
    struct stat channelsAfter;
    ASSERT_EQ(0, stat((path + ".idxc").c_str(), &channelsAfter));
    ASSERT_TRUE(hadChannels);
    EXPECT_EQ(channelsBefore.st_ino, channelsAfter.st_ino) << "not rewritten in place";
  } else {
    std::string message = c.message;
    message.replace(message.find("%s"), 2, path);
    EXPECT_EQ(message, result.err);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(before, listing(dir.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EpgindexInPlaceTest, ::testing::ValuesIn(kInPlace), CaseName());

// In place, old indexes cannot outlive a failure; they are emptied rather
// than left half rewritten.
TEST(EpgindexFaults, AFailureInPlaceEmptiesTheIndexes) {
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, kSchedule);
  oldPair(path);
  Faults faults = noNewFilesBeside(path);
  faults.readFails = path;
  faults.readAfter = 15;
  RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
  EXPECT_EQ("epgindex: read error on " + path + ": Input/output error\n", result.err);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("", readFile(path + ".idxc"));
  EXPECT_EQ("", readFile(path + ".idxe"));
}

// --- file systems that cannot swap names, or link either ------------------------

struct NoSwapCase {
  const char* name;
  const char* unsupported;
  bool channelNameFails;  // renaming to the channel index fails
  const char* message;    // %s: the schedule file's path
  bool newChannels, newEvents;  // what the index names hold afterwards, else the old ones
};

void PrintTo(const NoSwapCase& c, std::ostream* os) { *os << c.name; }

const NoSwapCase kNoSwaps[] = {
    // Whole indexes all the same, by plain renames.
    {"PublishesWithoutSwappingNames", "renameat2", false, "", true, true},
    {"PublishesWithoutSwapsOrLinks", "renameat2,link", false, "", true, true},
    // With neither a swap nor a second name (no hard links, as on FAT), the
    // file system offers no way back to the old event index.
    {"WithoutSwapsOrLinksAFailedChannelIndexLeavesTheNewEventIndex", "renameat2,link", true,
     "creation fichier %s.idxc impossible\n", false, true},
};

class EpgindexNoSwapTest : public ::testing::TestWithParam<NoSwapCase> {};

// Old indexes beside the schedule; nothing but the indexes is left.
TEST_P(EpgindexNoSwapTest, GivesTheIndexesTheirNamesAsTheFileSystemAllows) {
  const NoSwapCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, kSchedule);
  writeOldIndexes(path);
  Faults faults;
  faults.unsupported = c.unsupported;
  if (c.channelNameFails) faults.renameFails = path + ".idxc";
  RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
  std::string message = c.message;
  if (!message.empty()) message.replace(message.find("%s"), 2, path);
  EXPECT_EQ(message, result.err);
  EXPECT_EQ(message.empty() ? 0 : 1, result.status);
  EXPECT_EQ("week.txt.idxc: " + (c.newChannels ? smallChannelIndex() : "old channels\n") +
                "\nweek.txt.idxe: " + (c.newEvents ? smallEventIndex() : "old events\n") +
                "\nweek.txt: " + kSchedule + "\n",
            listing(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, EpgindexNoSwapTest, ::testing::ValuesIn(kNoSwaps), CaseName());

// Where names cannot be swapped, the old event index is kept under a second
// name until the channel index has taken its own: a failure there still
// leaves both old indexes as they were.
TEST(EpgindexFaults, WithoutSwappingAFailedChannelIndexKeepsTheOldPair) {
  for (bool oldIndexes : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("week.txt");
    writeFile(path, kSchedule);
    if (oldIndexes) writeOldIndexes(path);
    const std::string before = listing(dir.path());
    Faults faults;
    faults.unsupported = "renameat2";
    faults.renameFails = path + ".idxc";
    RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
    EXPECT_EQ("creation fichier " + path + ".idxc impossible\n", result.err) << oldIndexes;
    EXPECT_EQ(1, result.status) << oldIndexes;
    EXPECT_EQ(before, listing(dir.path())) << oldIndexes;
  }
}

}  // namespace
