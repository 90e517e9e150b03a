// SPDX-License-Identifier: MIT
// epgindex end to end under injected faults: a schedule file that cannot be
// opened or read, index files that cannot be created, written, synced or named.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

enum Fault { OPEN, REFUSED, READ, WRITE, SYNC, CLOSE, RENAME };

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
    // Temporaries could be made, but without the lock another run could
    // interleave with this one.
    {"LockFileRefusedWhereTemporariesCanBeMade", REFUSED, ".idxlock", 0,
     "creation fichier %s.idxc impossible\n"},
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
    // As NFS and quotas report at close.
    {"ChannelIndexCloseFails", CLOSE, ".idxc.tmp*", 0,
     "epgindex: write error on %s.idxc: Input/output error\n"},
    {"EventIndexCloseFails", CLOSE, ".idxe.tmp*", 0,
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
      case REFUSED:  // as by a read-only directory
        faults.openFails = failing;
        faults.openErrno = EACCES;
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
      case CLOSE:
        faults.closeFails = failing;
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
// than left half rewritten. An index that cannot be cut where the new bytes
// end would keep old bytes after them.
TEST(EpgindexFaults, AFailureInPlaceEmptiesTheIndexes) {
  for (const char* failing : {"", ".idxc", ".idxe"}) {
    TempDir dir;
    const std::string path = dir.file("week.txt");
    writeFile(path, kSchedule);
    oldPair(path);  // longer than the new indexes
    Faults faults = noNewFilesBeside(path);
    std::string message = "epgindex: read error on " + path + ": Input/output error\n";
    if (*failing == '\0') {
      faults.readFails = path;
      faults.readAfter = 15;
    } else {
      faults.truncateFails = path + failing;
      message = "epgindex: write error on " + path + failing + ": Input/output error\n";
    }
    RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
    EXPECT_EQ(message, result.err) << failing;
    EXPECT_EQ(1, result.status) << failing;
    EXPECT_EQ("", readFile(path + ".idxc")) << failing;
    EXPECT_EQ("", readFile(path + ".idxe")) << failing;
  }
}

// A lock that cannot be waited for (ENOLCK) fails the run rather than be
// tried for ever: the lock file that this test holds, or in place, where the
// channel index is the lock.
TEST(EpgindexFaults, ALockThatCannotBeWaitedForFailsTheRun) {
  for (bool inPlace : {false, true}) {
    TempDir dir, capture;
    const std::string path = dir.file("week.txt");
    writeFile(path, kSchedule);
    writeOldIndexes(path);
    int held = -1;
    if (!inPlace) {
      writeFile(path + ".idxlock", "");
      held = open((path + ".idxlock").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(0, flock(held, LOCK_EX));
    }
    const std::string before = listing(dir.path());
    Faults faults = inPlace ? noNewFilesBeside(path) : Faults();
    faults.flockFails = path + (inPlace ? ".idxc" : ".idxlock");
    int pid = startProgram(QUARN_EPGINDEX_BIN, {path}, capture.path(), withFaults(faults));
    EXPECT_EQ(1, waitForProgramWithin(pid, 20)) << inPlace;
    EXPECT_EQ("creation fichier " + path + ".idxc impossible\n", readFile(capture.file("err")))
        << inPlace;
    EXPECT_EQ(before, listing(dir.path())) << inPlace;
    if (held >= 0) close(held);
  }
}

// A signal that comes between the two renames waits until both are made:
// else the new event index would stay beside the old channel index.
TEST(EpgindexFaults, ASignalBetweenTheRenamesComesOnceBothAreMade) {
  for (bool oldIndexes : {false, true}) {
    TempDir dir, capture;
    const std::string path = dir.file("week.txt");
    writeFile(path, kSchedule);
    if (oldIndexes) writeOldIndexes(path);
    Faults faults;
    faults.signalOnRename = path + ".idxe";
    int pid = startProgram(QUARN_EPGINDEX_BIN, {path}, capture.path(), withFaults(faults));
    int signal = 0;
    EXPECT_EQ(-1, waitForProgram(pid, &signal)) << oldIndexes;
    EXPECT_EQ(SIGTERM, signal) << oldIndexes;
    EXPECT_EQ("", readFile(capture.file("err"))) << oldIndexes;
    EXPECT_EQ("week.txt.idxc: " + smallChannelIndex() + "\nweek.txt.idxe: " + smallEventIndex() +
                  "\nweek.txt: " + kSchedule + "\n",
              listing(dir.path()))
        << oldIndexes;
  }
}

// A file that turns up at the name of a temporary or of the lock file as it
// is made is not taken over: the temporary takes another name, and the lock
// file that the run did not make keeps its bits (here a second name of a
// private file, which must not become readable to all).
TEST(EpgindexFaults, AFileThatTurnsUpAtANewFilesNameIsNotTakenOver) {
  for (const char* at : {".idxc.tmp*", ".idxe.tmp*", ".idxlock"}) {
    TempDir dir;
    const std::string path = dir.file("week.txt");
    writeFile(path, kSchedule);
    writeFile(dir.file("private"), "private\n");
    ASSERT_EQ(0, chmod(dir.file("private").c_str(), 0600));
    Faults faults;
    faults.appears = path + at;
    if (std::string(at) == ".idxlock") faults.appearsHardlink = dir.file("private");
    RunResult result = runProgram(QUARN_EPGINDEX_BIN, {path}, withFaults(faults));
    EXPECT_EQ("", result.err) << at;
    EXPECT_EQ(0, result.status) << at;
    std::string planted;  // what turned up at a temporary's name, still there
    for (const std::string& name : entryNames(dir.path())) {
      if (name.find(".tmp") != std::string::npos) planted += readFile(dir.file(name));
    }
    EXPECT_EQ(faults.appearsHardlink.empty() ? "appeared\n" : "", planted) << at;
    struct stat info;
    ASSERT_EQ(0, stat(dir.file("private").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 07777) << at;
    EXPECT_EQ(smallChannelIndex(), readFile(path + ".idxc")) << at;
    EXPECT_EQ(smallEventIndex(), readFile(path + ".idxe")) << at;
  }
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
