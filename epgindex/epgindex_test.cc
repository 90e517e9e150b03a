// SPDX-License-Identifier: MIT
// epgindex end to end: the built program on schedule files in a scratch directory.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/case_name.h"
#include "testing/dir_listing.h"
#include "testing/file_io.h"
#include "testing/run_program.h"
#include "testing/schedule_builder.h"
#include "testing/schedule_cases.h"

namespace {

// Runs the built epgindex program on schedule files laid out in a scratch directory, then checks
// its standard output, standard error, exit status and the files left behind. A table of schedule
// cases checks that a successful run prints nothing, exits 0 and writes the channel and event
// indexes next to the schedule. The same run must leave the schedule itself unchanged. A table of
// failure cases first prepares a broken directory, then expects one message on standard error,
// status 1 and an unchanged directory listing. Two single tests cover relative names with extra
// arguments and the emptying of existing index files.
const std::string kProgram = QUARN_EPGINDEX_BIN;

// --- the schedule cases, on files --------------------------------------------

class EpgindexCaseTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(EpgindexCaseTest, WritesBothIndexFiles) {
  const ScheduleCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, c.schedule);
  RunResult result = runProgram(kProgram, {path});
  EXPECT_EQ("", result.out);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  // ASSERT rather than EXPECT, so the test stops here instead of reading an index file that was
  // never created.
  ASSERT_TRUE(present(path + ".idxc"));
  ASSERT_TRUE(present(path + ".idxe"));
  EXPECT_EQ(c.channelIndex, readFile(path + ".idxc"));
  EXPECT_EQ(c.eventIndex, readFile(path + ".idxe"));
  // The program only reads its input: the schedule must come back byte for byte.
  EXPECT_EQ(c.schedule, readFile(path));
}

INSTANTIATE_TEST_SUITE_P(Table, EpgindexCaseTest, ::testing::ValuesIn(scheduleCases()),
                         CaseName());

// --- failures ------------------------------------------------------------------

const std::string kSchedule = smallSchedule();

// One row of the failure table; prepare runs before the directory is listed, so whatever it
// creates is part of the state that must survive the run.
struct FailureCase {
  const char* name;
  void (*prepare)(const std::string& dir);  // lays out the scratch directory
  bool named;                               // false: run without an argument
  const char* message;                      // %s: the program, or the schedule file's path
};

// Lets gtest name a failing row by its name field instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

void scheduleOnly(const std::string& dir) { writeFile(dir + "/week.txt", kSchedule); }

void oldIndexes(const std::string& dir) { writeOldIndexes(dir + "/week.txt"); }

// A failed ASSERT here ends only this helper, not the test, but the failure is still reported with
// the link's path.
void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(0, symlink(target.c_str(), path.c_str())) << path;
}

// After each of these the directory is exactly as it was: old indexes kept,
// no temporary and no lock file left.
const FailureCase kFailures[] = {
    {"NoArgument", scheduleOnly, false, "syntaxe = %s fichier\n"},
    {"MissingFile", [](const std::string&) {}, true, "ouverture fichier %s impossible\n"},
    {"MissingFileLeavesOldIndexes", oldIndexes, true, "ouverture fichier %s impossible\n"},
    {"DirectoryAsInput", [](const std::string& dir) { mkdir((dir + "/week.txt").c_str(), 0755); },
     true, "ouverture fichier %s impossible\n"},
    {"ScheduleIsADanglingLink",
     [](const std::string& dir) { makeLink(dir + "/gone.txt", dir + "/week.txt"); }, true,
     "ouverture fichier %s impossible\n"},
    {"ChannelIndexIsADirectory",
     [](const std::string& dir) {
       scheduleOnly(dir);
       // A directory where the channel index belongs makes creating ".idxc" fail after the
       // schedule has been opened.
       mkdir((dir + "/week.txt.idxc").c_str(), 0755);
     },
     true, "creation fichier %s.idxc impossible\n"},
    {"EventIndexIsADirectory",
     [](const std::string& dir) {
       scheduleOnly(dir);
       mkdir((dir + "/week.txt.idxe").c_str(), 0755);
     },
     true, "creation fichier %s.idxe impossible\n"},
    {"EventIndexIsADirectoryKeepsTheOldChannelIndex",
     [](const std::string& dir) {
       scheduleOnly(dir);
       writeFile(dir + "/week.txt.idxc", "old channels\n");
       mkdir((dir + "/week.txt.idxe").c_str(), 0755);
     },
     true, "creation fichier %s.idxe impossible\n"},
    {"ChannelIndexIsADirectoryKeepsTheOldEventIndex",
     [](const std::string& dir) {
       scheduleOnly(dir);
       mkdir((dir + "/week.txt.idxc").c_str(), 0755);
       writeFile(dir + "/week.txt.idxe", "old events\n");
     },
     true, "creation fichier %s.idxc impossible\n"},
    // What else is at the lock name is removed, but a directory cannot be.
    {"LockNameIsADirectory",
     [](const std::string& dir) {
       scheduleOnly(dir);
       oldIndexes(dir);
       // The old indexes exist too, so the test also checks they survive; the expected report
       // names the channel index, not the lock name.
       mkdir((dir + "/week.txt.idxlock").c_str(), 0755);
     },
     true, "creation fichier %s.idxc impossible\n"},
    // Reading from address 0 of the process's own memory fails with EIO.
    {"ReadErrorKeepsTheOldIndexes",
     [](const std::string& dir) {
       // The link resolves inside whichever process opens it, so the program's open succeeds and
       // only its read fails.
       makeLink("/proc/self/mem", dir + "/week.txt");
       oldIndexes(dir);
     },
     true, "epgindex: read error on %s: Input/output error\n"},
};

class EpgindexFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(EpgindexFailureTest, ReportsOnceAndChangesNothing) {
  const FailureCase& c = GetParam();
  TempDir dir;
  c.prepare(dir.path());
  const std::string path = dir.file("week.txt");
  // Taken after prepare, so this listing is the baseline the run must not change.
  const std::string before = listing(dir.path());

  RunOptions options;
  // The run's current directory is the listed one, so anything the program leaves there shows up
  // in the comparison.
  options.workDir = dir.path();
  RunResult result = runProgram(
      kProgram, c.named ? std::vector<std::string>{path} : std::vector<std::string>{}, options);

  std::string message = c.message;
  // Every message in the table holds exactly one "%s". For example, "creation fichier %s.idxc
  // impossible\n" becomes the schedule's path followed by ".idxc impossible". For NoArgument, the
  // program's own path is put in instead.
  message.replace(message.find("%s"), 2, c.named ? path : kProgram);
  EXPECT_EQ(message, result.err);
  EXPECT_EQ("", result.out);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(before, listing(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, EpgindexFailureTest, ::testing::ValuesIn(kFailures),
                         CaseName());

// --- names and existing files ----------------------------------------------------

TEST(Epgindex, AppendsTheSuffixesToTheWholeRelativeName) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0755));
  writeFile(dir.file("sub/week.txt"), kSchedule);
  RunOptions options;
  options.workDir = dir.path();
  // Only the first argument is the schedule; "further" and "-h" must be ignored.
  RunResult result = runProgram(kProgram, {"sub/week.txt", "further", "-h"}, options);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(smallChannelIndex(), readFile(dir.file("sub/week.txt.idxc")));
  EXPECT_EQ(smallEventIndex(), readFile(dir.file("sub/week.txt.idxe")));
  // The suffix is appended to the whole name "sub/week.txt", never put in place of its ".txt".
  EXPECT_FALSE(present(dir.file("sub/week.idxc")));
  // The top level holds only the subdirectory: no file was made for either extra argument.
  EXPECT_EQ("sub/\n", listing(dir.path()));  // nothing for the further arguments
}

TEST(Epgindex, EmptiesExistingIndexFiles) {
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, "C 1 Alpha\nc\n");
  // The old contents are far longer than the new ones; the checks below fail unless the files are
  // truncated rather than overwritten in place.
  writeFile(path + ".idxc", std::string(5000, 'x'));
  writeFile(path + ".idxe", std::string(5000, 'y'));
  RunResult result = runProgram(kProgram, {path});
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  // One channel with no events: count 0, offset 0, and an event index left empty.
  EXPECT_EQ("Alpha\f0\f0\n", readFile(path + ".idxc"));
  EXPECT_EQ("", readFile(path + ".idxe"));
}

}  // namespace
