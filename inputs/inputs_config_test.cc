// SPDX-License-Identifier: MIT
// The input definitions at their fixed place in the configuration directory.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inputs/default_inputs.h"
#include "inputs/file_size.h"
#include "inputs/input_list.h"
#include "testing/config_dir.h"
#include "testing/expected_output.h"
#include "testing/file_io.h"
#include "testing/inputs_builder.h"
#include "testing/message_capture.h"

namespace {

class FixedPath : public ::testing::Test {
 protected:
  // Each test starts from a reset configuration directory, so files one test writes do not reach
  // the next.
  void SetUp() override { resetConfigDir(); }
  const std::string path_ = configFile("inputs.txt");
};

TEST_F(FixedPath, IsInTheConfigurationDirectory) { EXPECT_EQ(path_, inputsPath()); }

TEST_F(FixedPath, DefaultsAreWrittenThereAndLoadedFromThere) {
  writeDefaultInputs();
  EXPECT_EQ(defaultInputsText, readFile(path_));
  InputList list;
  // The default text holds 13 definitions, and the first is CSAT(FR).
  EXPECT_EQ(13, list.size());
  EXPECT_STREQ("CSAT(FR)", list.next(true)->name);
  EXPECT_STREQ("mhw-it", list.find("SkyItalia(IT)")->label);
}

TEST_F(FixedPath, ExistingFileIsKept) {
  InputsBuilder file = InputsBuilder().definition(InputColumns().set(1, "Mine"));
  file.write(path_);
  // writeDefaultInputs leaves an existing inputs.txt byte for byte, and the default constructor
  // then loads that file.
  writeDefaultInputs();
  EXPECT_EQ(file.bytes(), readFile(path_));
  InputList list;
  EXPECT_EQ(1, list.size());
  EXPECT_NE(nullptr, list.find("Mine"));
}

TEST_F(FixedPath, LoadingNeverCreatesTheFile) {
  MessageCapture messages;
  InputList list(inputsPath(), messages.stream());
  EXPECT_EQ(inputsMessage(path_), messages.text());
  // The constructor only opens for reading, so a missing file is reported and nothing is left
  // behind.
  EXPECT_EQ("", readFile(path_));
  EXPECT_FALSE(fileExists(inputsPath()));
}

}  // namespace
