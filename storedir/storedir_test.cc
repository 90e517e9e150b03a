// SPDX-License-Identifier: MIT
// storedir end to end: the built program against conf.bin fixtures.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/case_name.h"
#include "testing/conf_builder.h"
#include "testing/config_dir.h"
#include "testing/expected_output.h"
#include "testing/file_io.h"
#include "testing/run_program.h"

namespace {

const std::string kConf = configFile("conf.bin");

// One row per run. Each row gives the file to write, the program's arguments, and the exact
// standard output, standard error and exit status expected.
struct Case {
  const char* name;
  bool present;  // false: no conf.bin at all
  std::string conf;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// An older-layout file with only the index set, so its checksum is right.
std::string older(int32_t index) { return ConfBuilder(LAYOUT_OLDER).storageIndex(index).bytes(); }

// OneByteShort keeps 2163 of the 2164 bytes. A current-layout file read as older fails its
// checksum. 0x05000000 reads as 83886080, outside 0 to 6. A wrong checksum or short file is
// reported as such even when its index is out of range, since the index is looked at only after a
// full load. Arguments are ignored both on success and on failure.
std::vector<Case> cases() {
  std::string valid4 = older(4);
  return {
      {"NoFile", false, "", {}, "", confNotFound(), 1},
      {"EmptyFile", true, "", {}, "", confCorruptSize(), 1},
      {"OneByteShort", true, valid4.substr(0, 2163), {}, "", confCorruptSize(), 1},
      {"Extended", true, valid4 + "trailing bytes", {}, "/hdd/quarn\n", "", 0},
      {"WrongChecksum", true, ConfBuilder(LAYOUT_OLDER).storageIndex(4).checksum(5).bytes(), {},
       "", confCorruptChecksum(), 1},
      {"CurrentLayout", true, ConfBuilder().storageIndex(4).slot(0, "CSAT(FR)", 1).bytes(), {},
       "", confCorruptChecksum(), 1},
      {"AllZero", true, std::string(2164, '\0'), {}, "/var/mnt/usb/quarn\n", "", 0},
      {"FFBytesCountUnsigned", true, ConfBuilder(LAYOUT_OLDER).fill(0xFF).storageIndex(3).bytes(),
       {}, "/mnt/cf/quarn\n", "", 0},
      {"BigEndianIndex", true, ConfBuilder(LAYOUT_OLDER).u32(0, 0x00000005).bytes(), {},
       "/var/tuxbox/config/quarn\n", "", 0},
      {"LittleEndianIndexIsOutOfRange", true, ConfBuilder(LAYOUT_OLDER).u32(0, 0x05000000).bytes(),
       {}, "", confCorruptStorageIndex(), 1},
      {"Index0", true, older(0), {}, "/var/mnt/usb/quarn\n", "", 0},
      {"Index1", true, older(1), {}, "/mnt/usb/quarn\n", "", 0},
      {"Index2", true, older(2), {}, "/var/mnt/cf/quarn\n", "", 0},
      {"Index3", true, older(3), {}, "/mnt/cf/quarn\n", "", 0},
      {"Index4", true, older(4), {}, "/hdd/quarn\n", "", 0},
      {"Index5", true, older(5), {}, "/var/tuxbox/config/quarn\n", "", 0},
      {"Index6", true, older(6), {}, "/var/tmp/quarn\n", "", 0},
      {"Index7", true, older(7), {}, "", confCorruptStorageIndex(), 1},
      {"IndexMinus1", true, older(-1), {}, "", confCorruptStorageIndex(), 1},
      {"IndexMax", true, older(INT32_MAX), {}, "", confCorruptStorageIndex(), 1},
      {"IndexMin", true, older(INT32_MIN), {}, "", confCorruptStorageIndex(), 1},
      // A file that did not load is not looked at: its index makes no message.
      {"IndexOutOfRangeInAFileThatDidNotLoad", true,
       ConfBuilder(LAYOUT_OLDER).storageIndex(7).checksum(0).bytes(), {}, "",
       confCorruptChecksum(), 1},
      {"IndexOutOfRangeInAShortFile", true, older(-1).substr(0, 100), {}, "", confCorruptSize(), 1},
      {"ArgumentsIgnored", true, older(4), {"-h", "--help", "x", ""}, "/hdd/quarn\n", "", 0},
      {"ArgumentsIgnoredOnFailure", true, "", {"4"}, "", confCorruptSize(), 1},
  };
}

class StoredirTest : public ::testing::TestWithParam<Case> {
 protected:
  // Emptying the configuration directory before each case means conf.bin exists only when a row
  // writes it.
  void SetUp() override { resetConfigDir(); }
};

TEST_P(StoredirTest, OutputErrorsAndStatus) {
  const Case& c = GetParam();
  // For a row with present false, nothing is written and the loader finds no file.
  if (c.present) writeFile(kConf, c.conf);
  RunResult result = runProgram(QUARN_STOREDIR_BIN, c.args);
  EXPECT_EQ(c.out, result.out);
  EXPECT_EQ(c.err, result.err);
  EXPECT_EQ(c.status, result.status);
}

INSTANTIATE_TEST_SUITE_P(Table, StoredirTest, ::testing::ValuesIn(cases()),
                         CaseName());

TEST(Storedir, FullStandardOutputIsAFailure) {
  resetConfigDir();
  writeFile(kConf, older(4));
  RunOptions options;
  // Every write to /dev/full fails with ENOSPC. The program must report that with its own name and
  // exit 1, even though its output line was produced.
  options.stdoutPath = "/dev/full";
  RunResult result = runProgram(QUARN_STOREDIR_BIN, {}, options);
  EXPECT_EQ("storedir: write error on standard output: No space left on device\n", result.err);
  EXPECT_EQ(1, result.status);
}

// A directory at the path and a link to a missing file are both reported as not found, with
// nothing printed and status 1.
TEST(Storedir, DirectoryOrVanishedFileIsNotFound) {
  for (bool directory : {true, false}) {
    resetConfigDir();
    if (directory) {
      ASSERT_EQ(0, mkdir(kConf.c_str(), 0755));
    } else {
      // "gone" is never created, so the link dangles.
      ASSERT_EQ(0, symlink(configFile("gone").c_str(), kConf.c_str()));
    }
    RunResult result = runProgram(QUARN_STOREDIR_BIN, {});
    EXPECT_EQ("", result.out) << directory;
    EXPECT_EQ(confNotFound(), result.err) << directory;
    EXPECT_EQ(1, result.status) << directory;
  }
}

}  // namespace
