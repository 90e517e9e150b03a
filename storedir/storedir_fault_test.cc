// SPDX-License-Identifier: MIT
// storedir end to end under injected faults: a conf.bin that cannot be
// opened, or whose reading fails midway.
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "testing/case_name.h"
#include "testing/conf_builder.h"
#include "testing/config_dir.h"
#include "testing/expected_output.h"
#include "testing/fault_injection.h"
#include "testing/file_io.h"
#include "testing/run_program.h"

namespace {

const std::string kConf = configFile("conf.bin");

struct Case {
  const char* name;
  bool openFails;
  // The number of bytes reads deliver before they start failing. A value of 0 fails the first
  // read.
  long readAfter;  // -1: reads do not fail
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The file is 2164 bytes long. Failing after 2163 bytes loses the last one and is reported as a
// read error with exit status 1. Failing after 2164 bytes comes only once everything has arrived,
// so index 4 prints /hdd/quarn.
const Case kCases[] = {
    {"Unreadable", true, -1, "", confNotFound(), 1},
    {"ReadErrorAtOnce", false, 0, "", confReadError(), 1},
    {"ReadErrorMidway", false, 1000, "", confReadError(), 1},
    {"ReadErrorOneByteShort", false, 2163, "", confReadError(), 1},
    {"ReadErrorAfterItsLastByte", false, 2164, "/hdd/quarn\n", "", 0},
};

class StoredirFaultTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { resetConfigDir(); }
};

TEST_P(StoredirFaultTest, ReportsAndLeavesTheFileAlone) {
  const Case& c = GetParam();
  const std::string conf = ConfBuilder(LAYOUT_OLDER).storageIndex(4).bytes();
  writeFile(kConf, conf);
  Faults faults;
  if (c.openFails) faults.openFails = kConf;
  if (c.readAfter >= 0) {
    faults.readFails = kConf;
    faults.readAfter = c.readAfter;
  }
  RunResult result = runProgram(QUARN_STOREDIR_BIN, {}, withFaults(faults));
  EXPECT_EQ(c.out, result.out);
  EXPECT_EQ(c.err, result.err);
  EXPECT_EQ(c.status, result.status);
  // Whatever fails, the file must still hold exactly the bytes written before the run.
  EXPECT_EQ(conf, readFile(kConf));
}

INSTANTIATE_TEST_SUITE_P(Table, StoredirFaultTest, ::testing::ValuesIn(kCases),
                         CaseName());

}  // namespace
