// SPDX-License-Identifier: MIT
// Writing the default inputs.txt under injected faults: a full disk, a sync
// that fails, file systems without renameat2 or hard links, and files or
// links that turn up at the name while the text is being written.
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "inputs/default_inputs.h"
#include "testing/case_name.h"
#include "testing/dir_listing.h"
#include "testing/expected_output.h"
#include "testing/fault_injection.h"
#include "testing/file_io.h"
#include "testing/run_program.h"

namespace {

// How the file gets its name: renameat2 as here, hard links where the file
// system lacks renameat2, written in place where it lacks both.
enum Way : uint8_t { RENAME, LINK, IN_PLACE };

const char* const kUnsupported[] = {"", "renameat2", "renameat2,link"};

// What turns up at the name just before the program gives it.
enum Appears : uint8_t { NOTHING, A_FILE, LINK_TO_A_FILE, DANGLING_LINK };

enum Fault : uint8_t {
  NO_FAULT,
  DIRECTORY_FULL,  // every file written in the directory
  NAME_FULL,       // the final name alone: the temporary is written whole
  DIRECTORY_SYNC,
  NAME_SYNC,
  DIRECTORY_CLOSE,  // closing any file written in the directory fails (NFS, quotas)
  NAME_CLOSE,
};

enum Outcome : uint8_t { WRITTEN, KEPT, FAILED };

struct Case {
  const char* name;
  Way way;
  Appears appears;
  Fault fault;
  long fullAfter;
  Outcome outcome;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Renamed", RENAME, NOTHING, NO_FAULT, 0, WRITTEN},
    {"Linked", LINK, NOTHING, NO_FAULT, 0, WRITTEN},
    {"WrittenInPlace", IN_PLACE, NOTHING, NO_FAULT, 0, WRITTEN},

    // Whatever took the name meanwhile stays, and no link is followed.
    {"FileAppearsBeforeTheRename", RENAME, A_FILE, NO_FAULT, 0, KEPT},
    {"FileAppearsBeforeTheLink", LINK, A_FILE, NO_FAULT, 0, KEPT},
    {"FileAppearsBeforeTheCreation", IN_PLACE, A_FILE, NO_FAULT, 0, KEPT},
    {"LinkAppearsBeforeTheRename", RENAME, LINK_TO_A_FILE, NO_FAULT, 0, KEPT},
    {"LinkAppearsBeforeTheLink", LINK, LINK_TO_A_FILE, NO_FAULT, 0, KEPT},
    {"LinkAppearsBeforeTheCreation", IN_PLACE, LINK_TO_A_FILE, NO_FAULT, 0, KEPT},
    {"DanglingLinkAppearsBeforeTheRename", RENAME, DANGLING_LINK, NO_FAULT, 0, KEPT},
    {"DanglingLinkAppearsBeforeTheLink", LINK, DANGLING_LINK, NO_FAULT, 0, KEPT},
    {"DanglingLinkAppearsBeforeTheCreation", IN_PLACE, DANGLING_LINK, NO_FAULT, 0, KEPT},

    // No cut file and no temporary is left.
    {"DiskFull", RENAME, NOTHING, DIRECTORY_FULL, 0, FAILED},
    {"DiskFullMidway", RENAME, NOTHING, DIRECTORY_FULL, 100, FAILED},
    {"DiskFullBeforeTheLink", LINK, NOTHING, DIRECTORY_FULL, 100, FAILED},
    {"DiskFullWritingInPlace", IN_PLACE, NOTHING, NAME_FULL, 100, FAILED},
    {"SyncFails", RENAME, NOTHING, DIRECTORY_SYNC, 0, FAILED},
    {"SyncFailsWritingInPlace", IN_PLACE, NOTHING, NAME_SYNC, 0, FAILED},
    {"CloseFails", RENAME, NOTHING, DIRECTORY_CLOSE, 0, FAILED},
    {"CloseFailsWritingInPlace", IN_PLACE, NOTHING, NAME_CLOSE, 0, FAILED},
};

class WriteDefaultsFaults : public ::testing::TestWithParam<Case> {};

TEST_P(WriteDefaultsFaults, WholeFileOrNothing) {
  const Case& c = GetParam();
  TempDir dir;
  TempDir elsewhere;
  const std::string path = dir.file("inputs.txt");
  writeFile(elsewhere.file("target"), "mine\n");

  Faults faults;
  faults.unsupported = kUnsupported[c.way];
  if (c.appears != NOTHING) faults.appears = path;
  if (c.appears == LINK_TO_A_FILE) faults.appearsLink = elsewhere.file("target");
  if (c.appears == DANGLING_LINK) faults.appearsLink = elsewhere.file("gone");
  const bool name = c.fault == NAME_FULL || c.fault == NAME_SYNC || c.fault == NAME_CLOSE;
  const std::string where = name ? path : dir.path() + "/*";
  if (c.fault == DIRECTORY_FULL || c.fault == NAME_FULL) {
    faults.writeFails = where;
    faults.writeAfter = c.fullAfter;
  }
  if (c.fault == DIRECTORY_SYNC || c.fault == NAME_SYNC) faults.syncFails = where;
  if (c.fault == DIRECTORY_CLOSE || c.fault == NAME_CLOSE) faults.closeFails = where;
  RunResult result = runProgram(QUARN_WRITE_DEFAULTS_BIN, {path}, withFaults(faults));

  const std::string after[] = {
      "inputs.txt: " + std::string(defaultInputsText) + "\n",
      "inputs.txt: appeared\n\n",
      "inputs.txt -> " + elsewhere.file("target") + "\n",
      "inputs.txt -> " + elsewhere.file("gone") + "\n",
  };
  const bool message = c.outcome == FAILED || c.appears == DANGLING_LINK;
  EXPECT_EQ(message ? inputsMessage(path) : "", result.err);
  EXPECT_EQ("", result.out);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(c.outcome == FAILED ? "" : after[c.appears], listing(dir.path()));
  EXPECT_EQ("target: mine\n\n", listing(elsewhere.path())) << "nothing written through a link";
  if (c.outcome == WRITTEN) {
    // A new file, as any other the program creates: 0666 less the umask.
    mode_t mask = umask(0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0666 & ~mask, info.st_mode & 07777);
    EXPECT_EQ(1u, info.st_nlink) << "the temporary's name is gone";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WriteDefaultsFaults, ::testing::ValuesIn(kCases), CaseName());

// A file that is there is the answer: nothing is written, synced or renamed,
// and a directory that takes no new file is no reason for a message.
TEST(WriteDefaults, ExistingFileIsNotEvenCopied) {
  TempDir dir;
  const std::string path = dir.file("inputs.txt");
  writeFile(path, "mine\n");
  Faults faults;
  faults.openFails = path + ".tmp.*";
  faults.traceFile = dir.file("trace");
  RunResult result = runProgram(QUARN_WRITE_DEFAULTS_BIN, {path}, withFaults(faults));
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("inputs.txt: mine\n\n", listing(dir.path())) << "no trace: nothing was traced";
}

// What reaches the file system, in order, for each way: the text synced and
// closed before it has its name, and the directory synced after, since a new
// name lasts only once the directory is on storage.
TEST(WriteDefaults, SyncsTheFileThenItsNameThenTheDirectory) {
  for (Way way : {RENAME, LINK, IN_PLACE}) {
    TempDir dir;
    char* real = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(nullptr, real);
    const std::string directory = real;
    free(real);
    const std::string path = directory + "/inputs.txt";
    Faults faults;
    faults.unsupported = kUnsupported[way];
    faults.traceFile = dir.file("trace");
    RunResult result = runProgram(QUARN_WRITE_DEFAULTS_BIN, {path}, withFaults(faults));
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ(std::string(defaultInputsText), readFile(path)) << way;

    std::string trace = readFile(faults.traceFile);
    const size_t name = trace.find("open " + path + ".tmp.");
    const std::string temporary =
        name == std::string::npos ? "" : trace.substr(name + 5, trace.find('\n', name) - name - 5);
    const std::string written = way == IN_PLACE ? path : temporary;
    std::string expected = "open " + written + "\nfdatasync " + written + "\nclose " + written + "\n";
    if (way == RENAME) expected += "renameat2 " + temporary + " " + path + "\n";
    expected += "fsync " + directory + "\n";
    if (way == IN_PLACE) {
      // The temporary could not be named: written at the final name instead.
      expected = "open " + temporary + "\nfdatasync " + temporary + "\nclose " + temporary +
                 "\n" + expected;
    }
    EXPECT_EQ(expected, trace) << way;
  }
}

}  // namespace
