// SPDX-License-Identifier: MIT
// confdump end to end under injected faults: files that cannot be opened,
// reads that fail midway, allocations that fail while inputs.txt loads. An
// inputs.txt read only in part makes the run fail, whatever it printed.
#include <errno.h>

#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "inputs/default_inputs.h"
#include "testing/case_name.h"
#include "testing/conf_builder.h"
#include "testing/config_dir.h"
#include "testing/expected_output.h"
#include "testing/fault_injection.h"
#include "testing/file_io.h"
#include "testing/run_program.h"

namespace {

const std::string kConf = configFile("conf.bin");
const std::string kInputs = configFile("inputs.txt");

// Offset of a line of the default inputs.txt that starts with `start`.
long lineAt(const std::string& start) {
  return static_cast<long>(std::string(defaultInputsText).find("\n" + start) + 1);
}

struct Case {
  const char* name;
  Faults faults;
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Settings selecting /hdd/quarn with slots 0, 2 and 3 enabled: CSAT(FR),
// EnigmaCache and MyXMLTV, the first, third and last definitions of the
// default inputs.txt.
std::string conf() {
  return ConfBuilder()
      .storageIndex(4)
      .slot(0, "CSAT(FR)", 1)
      .slot(2, "EnigmaCache", 1)
      .slot(3, "MyXMLTV", 1)
      .bytes();
}

Case readFails(const char* name, const std::string& path, long after, const std::string& out,
               const std::string& err, int status) {
  Faults f;
  f.readFails = path;
  f.readAfter = after;
  return {name, f, out, err, status};
}

Case openFails(const char* name, const std::string& path, const std::string& out,
               const std::string& err, int status, int error = 0) {
  Faults f;
  f.openFails = path;
  f.openErrno = error;
  return {name, f, out, err, status};
}

Case mallocFails(const char* name, long after, const std::string& out, const std::string& err,
                 int status) {
  Faults f;
  f.mallocAfter = after;
  return {name, f, out, err, status};
}

const std::string kAll =
    storageLine("/hdd/quarn") + csatLines(0) + enigmaCacheLines(2) + myXmltvLines(3);

const Case kCases[] = {
    openFails("ConfBinUnreadable", kConf, storageLine("/var/mnt/usb/quarn"), confNotFound(), 1),
    openFails("InputsUnreadable", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(), 0),
    // The file is there, but no memory was left to read it.
    openFails("InputsOpenOutOfMemory", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(), 1,
              ENOMEM),
    openFails("InputsOpenNoDescriptorLeft", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(),
              1, EMFILE),
    // Whatever keeps the file out of reach means it has no definitions for us.
    openFails("InputsOpenNotPermitted", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(), 0,
              EPERM),
    openFails("InputsOpenLinkLoop", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(), 0,
              ELOOP),
    openFails("InputsOpenNotADirectory", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(), 0,
              ENOTDIR),
    openFails("InputsOpenNameTooLong", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(), 0,
              ENAMETOOLONG),
    openFails("InputsOpenIoError", kInputs, storageLine("/hdd/quarn"), inputsNotOpened(), 1, EIO),

    // What was read before the error is in the image: the storage index.
    readFails("ConfBinReadErrorMidway", kConf, 100, storageLine("/hdd/quarn"), confReadError(), 1),
    readFails("ConfBinReadErrorAtOnce", kConf, 0, storageLine("/var/mnt/usb/quarn"),
              confReadError(), 1),
    readFails("ConfBinReadErrorAfterItsLastByte", kConf, 2200, kAll, "", 0),

    // The lines before the error stay and their slots print; the line it
    // cuts short is not loaded.
    readFails("InputsReadErrorMidLine", kInputs, lineAt("EnigmaCache") + 5,
              storageLine("/hdd/quarn") + csatLines(0),
              inputsMessage(kInputs + ": Input/output error"), 1),
    readFails("InputsReadErrorAtALineStart", kInputs, lineAt("EnigmaCache"),
              storageLine("/hdd/quarn") + csatLines(0),
              inputsMessage(kInputs + ": Input/output error"), 1),
    readFails("InputsReadErrorBeforeTheLastLine", kInputs, lineAt("MyXMLTV"),
              storageLine("/hdd/quarn") + csatLines(0) + enigmaCacheLines(2),
              inputsMessage(kInputs + ": Input/output error"), 1),
    readFails("InputsReadErrorAtOnce", kInputs, 0, storageLine("/hdd/quarn"),
              inputsMessage(kInputs + ": Input/output error"), 1),

    // One allocation per definition: the first ones stay, one message.
    mallocFails("NoAllocation", 0, storageLine("/hdd/quarn"), inputsMessage("out of memory"), 1),
    mallocFails("FirstAllocationOnly", 1, storageLine("/hdd/quarn") + csatLines(0),
                inputsMessage("out of memory"), 1),
    mallocFails("AllButTheLastDefinition", 12,
                storageLine("/hdd/quarn") + csatLines(0) + enigmaCacheLines(2),
                inputsMessage("out of memory"), 1),
    mallocFails("EnoughAllocations", 13, kAll, "", 0),
};

class ConfdumpFaultTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { resetConfigDir(); }
};

TEST_P(ConfdumpFaultTest, ReportsAndLeavesTheFilesAlone) {
  const Case& c = GetParam();
  writeFile(kConf, conf());
  writeFile(kInputs, defaultInputsText);
  RunResult result = runProgram(QUARN_CONFDUMP_BIN, {}, withFaults(c.faults));
  EXPECT_EQ(c.out, result.out);
  EXPECT_EQ(c.err, result.err);
  EXPECT_EQ(c.status, result.status);
  EXPECT_EQ(conf(), readFile(kConf));
  EXPECT_EQ(defaultInputsText, readFile(kInputs));
}

INSTANTIATE_TEST_SUITE_P(Table, ConfdumpFaultTest, ::testing::ValuesIn(kCases),
                         CaseName());

// Both files fail: the inputs message comes first, as inputs.txt loads first.
TEST(ConfdumpFaults, BothFilesFail) {
  resetConfigDir();
  writeFile(kConf, conf());
  writeFile(kInputs, defaultInputsText);
  Faults f;
  f.openFails = kInputs;
  f.readFails = kConf;
  f.readAfter = 2199;
  RunResult result = runProgram(QUARN_CONFDUMP_BIN, {}, withFaults(f));
  EXPECT_EQ(storageLine("/hdd/quarn"), result.out);
  EXPECT_EQ(inputsNotOpened() + confReadError(), result.err);
  EXPECT_EQ(1, result.status);
}

// Standard output that fails where only ferror or fclose tells: each line
// flushed as written, so nothing is left for the last flush to fail on (as
// under stdbuf -oL), or a file whose close fails (NFS, quotas).
TEST(ConfdumpFaults, StandardOutputFailingOnlyAtLinesOrClose) {
  TempDir dir;
  const std::string file = dir.file("out");
  struct {
    const char* name;
    bool lineBuffered;
    std::string stdoutPath;
    std::string closeFails;
    std::string err;
    std::string written;  // what the file holds afterwards
  } runs[] = {
      // The failed write was a line's: the reason is gone by the end.
      {"LineBufferedFull", true, "/dev/full", "",
       "confdump: write error on standard output: unknown error\n", ""},
      {"CloseFails", false, file, file,
       "confdump: write error on standard output: Input/output error\n", kAll},
      {"LineBufferedCloseFails", true, file, file,
       "confdump: write error on standard output: Input/output error\n", kAll},
      // The first failure is the one named, not what closing met after it.
      {"FullThenCloseFails", false, "/dev/full", "/dev/full",
       "confdump: write error on standard output: No space left on device\n", ""},
  };
  for (const auto& run : runs) {
    resetConfigDir();
    writeFile(kConf, conf());
    writeFile(kInputs, defaultInputsText);
    Faults f;
    f.stdoutLineBuffered = run.lineBuffered;
    f.closeFails = run.closeFails;
    RunOptions options;
    options.stdoutPath = run.stdoutPath;
    RunResult result = runProgram(QUARN_CONFDUMP_BIN, {}, withFaults(f, options));
    EXPECT_EQ(run.err, result.err) << run.name;
    EXPECT_EQ(1, result.status) << run.name;
    if (run.stdoutPath == file) {
      EXPECT_EQ(run.written, readFile(file)) << run.name;
    }
  }
}

}  // namespace
