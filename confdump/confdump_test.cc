// SPDX-License-Identifier: MIT
// confdump end to end: the built program against conf.bin and inputs.txt
// fixtures in the configuration directory.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inputs/default_inputs.h"
#include "testing/case_name.h"
#include "testing/conf_builder.h"
#include "testing/config_dir.h"
#include "testing/expected_output.h"
#include "testing/file_io.h"
#include "testing/inputs_builder.h"
#include "testing/run_program.h"

namespace {

const std::string kConf = configFile("conf.bin");
const std::string kInputs = configFile("inputs.txt");
// Rows are compared with this text before writing, so it marks a file to leave out rather than
// bytes to write.
const char kAbsent[] = "(absent)";  // the file is not written at all

// One table row: the bytes for inputs.txt and conf.bin, the arguments, and the exact standard
// output, standard error and exit status expected.
struct Case {
  const char* name;
  std::string inputs;
  std::string conf;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// gtest prints a failing parameter through PrintTo, so a failure shows the row's name instead of
// its file bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Settings in the current layout selecting /hdd/quarn.
ConfBuilder hdd() { return ConfBuilder().storageIndex(4); }

// A function rather than a constant table, since rows are built from defaultInputsText and the
// builders; ValuesIn below takes the vector when the suite is instantiated.
std::vector<Case> cases() {
  const std::string defaults = defaultInputsText;
  // The default definitions with \r\n line ends; CrLfInputs expects the same output as with plain
  // line feeds, so no \r may reach a printed value.
  const std::string crlfDefaults = InputsBuilder().lineEnd("\r\n").lines(defaults).bytes();
  // Two definitions both named A in column 1, differing in column 6; DuplicateNamesFirstWins
  // expects "first" as the L value, so the earlier line wins.
  const std::string twoA = InputsBuilder()
                               .definition(InputColumns().set(1, "A").set(6, "first"))
                               .definition(InputColumns().set(1, "A").set(6, "second"))
                               .bytes();
  // A line that loading rejects; BadLineOfTheSlot follows it with the defaults from TPS onwards,
  // which drops the real CSAT(FR) line, so slot 0 prints nothing, the line is echoed in the
  // message and the status stays 0.
  const std::string nine = "CSAT(FR) e l f 0 mhw-fr 8 epg .dat\n";
  // Current layout, storage index 4 (/hdd/quarn) and slot 0 enabled for CSAT(FR); shared by rows
  // that vary only the other file or the arguments.
  const std::string csatSlot0 = hdd().slot(0, "CSAT(FR)", 1).bytes();
  // The rows pin down the rules: any non-zero enabled value counts, names match case-sensitively,
  // an unmatched name is skipped with status 0, and a name in two slots prints twice. When
  // conf.bin fails to load, the directory read so far still prints and the status is 1; an index
  // outside the table prints no STORAGEDIR line; inputs.txt messages come before conf.bin ones.
  return {
      {"CsatInSlot0", defaults, csatSlot0, {}, storageLine("/hdd/quarn") + csatLines(0), "", 0},
      {"AllSlotsDisabled", defaults,
       hdd().slot(0, "CSAT(FR)", 0).slot(1, "TPS(FR)", 0).slot(2, "EnigmaCache", 0)
           .slot(3, "MHW(NL)", 0).slot(4, "MyXMLTV", 0).bytes(),
       {}, storageLine("/hdd/quarn"), "", 0},
      {"Slot2EnigmaCache", defaults, hdd().slot(2, "EnigmaCache", 1).bytes(), {},
       storageLine("/hdd/quarn") + enigmaCacheLines(2), "", 0},
      {"Slots1And3", defaults,
       hdd().slot(0, "CSAT(FR)", 0).slot(1, "KULICHIKI", 1).slot(2, "TPS(FR)", 0)
           .slot(3, "Orvane(NL)", 1).slot(4, "MyXMLTV", 0).bytes(),
       {},
       storageLine("/hdd/quarn") +
           slotLines(1, "http://kulichiki.example.net/tv/", "kul-rus", "kul_", ".dat", "2", "r") +
           slotLines(3, "http://orvane.example.net/xmltv/", "orvane-nl", "tv-", ".xmltv", "4", "r"),
       "", 0},
      {"AllFiveSlots", defaults,
       hdd().slot(0, "MyXMLTV", 1).slot(1, "SavedCache", 1).slot(2, "EnigmaCache", 1)
           .slot(3, "CSAT(FR)", 1).slot(4, "NordicTEAM", 1).bytes(),
       {},
       storageLine("/hdd/quarn") + myXmltvLines(0) +
           slotLines(1, "", "ec-save", "epg", ".dat", "5", "f") + enigmaCacheLines(2) +
           csatLines(3) +
           slotLines(4, "http://nordicteam.example.net/", "nordicteam", "tv-", ".dat", "7", "r"),
       "", 0},
      {"TwoSlotsOneDefinition", defaults,
       hdd().slot(0, "EnigmaCache", 1).slot(4, "EnigmaCache", 1).bytes(), {},
       storageLine("/hdd/quarn") + enigmaCacheLines(0) + enigmaCacheLines(4), "", 0},
      {"EnabledTwoAndMinusOne", defaults,
       hdd().slot(0, "CSAT(FR)", 2).slot(1, "EnigmaCache", -1).bytes(), {},
       storageLine("/hdd/quarn") + csatLines(0) + enigmaCacheLines(1), "", 0},
      {"CaseMismatch", defaults, hdd().slot(0, "csat(fr)", 1).bytes(), {},
       storageLine("/hdd/quarn"), "", 0},
      {"UnmatchedSlotIsSilent", defaults,
       hdd().slot(0, "Nowhere", 1).slot(1, "CSAT(FR)", 1).bytes(), {},
       storageLine("/hdd/quarn") + csatLines(1), "", 0},
      {"DuplicateNamesFirstWins", twoA, hdd().slot(0, "A", 1).bytes(), {},
       storageLine("/hdd/quarn") + slotLines(0, "src", "first", "epg", ".dat", "5", "f"), "", 0},
      {"NegativeNumber",
       InputsBuilder().definition(InputColumns().set(1, "N").set(7, "-42")).bytes(),
       hdd().slot(0, "N", 1).bytes(), {},
       storageLine("/hdd/quarn") + slotLines(0, "src", "lbl", "epg", ".dat", "-42", "f"), "", 0},
      {"LargestNumbers",
       InputsBuilder()
           .definition(InputColumns().set(1, "Min").set(7, "-2147483648"))
           .definition(InputColumns().set(1, "Max").set(7, "2147483647"))
           .bytes(),
       hdd().slot(0, "Min", 1).slot(1, "Max", 1).bytes(), {},
       storageLine("/hdd/quarn") +
           slotLines(0, "src", "lbl", "epg", ".dat", "-2147483648", "f") +
           slotLines(1, "src", "lbl", "epg", ".dat", "2147483647", "f"),
       "", 0},
      {"CrLfInputs", crlfDefaults, csatSlot0, {}, storageLine("/hdd/quarn") + csatLines(0), "", 0},
      {"StorageIndex5", defaults, ConfBuilder().storageIndex(5).bytes(), {},
       storageLine("/var/tuxbox/config/quarn"), "", 0},

      // Settings that do not load: the directory still, no slot lines, status 1.
      {"NoConfBin", defaults, kAbsent, {}, storageLine("/var/mnt/usb/quarn"), confNotFound(), 1},
      {"OlderLayout", defaults, ConfBuilder(LAYOUT_OLDER).storageIndex(2).bytes(), {},
       storageLine("/var/mnt/cf/quarn"), confCorruptSize(), 1},
      {"ChecksumError", defaults,
       ConfBuilder().storageIndex(6).slot(0, "CSAT(FR)", 1).checksum(1).bytes(), {},
       storageLine("/var/tmp/quarn"), confCorruptChecksum(), 1},
      {"EmptyConfBin", defaults, "", {}, storageLine("/var/mnt/usb/quarn"), confCorruptSize(), 1},

      // inputs.txt problems never change the status.
      {"NoInputsFile", kAbsent, csatSlot0, {}, storageLine("/hdd/quarn"), inputsNotOpened(), 0},
      {"NoFileAtAll", kAbsent, kAbsent, {}, storageLine("/var/mnt/usb/quarn"),
       inputsNotOpened() + confNotFound(), 1},
      {"BadLineOfTheSlot", nine + defaults.substr(defaults.find("TPS")), csatSlot0, {},
       storageLine("/hdd/quarn"), inputsMessage(nine), 0},
      {"BadLinesBeforeLoaderMessage", "\n" + nine, kAbsent, {}, storageLine("/var/mnt/usb/quarn"),
       inputsMessage("\n") + inputsMessage(nine) + confNotFound(), 1},

      // A storage index outside the table: no STORAGEDIR line, status 1.
      {"StorageIndex7", defaults, ConfBuilder().storageIndex(7).slot(0, "CSAT(FR)", 1).bytes(),
       {}, "", confCorruptStorageIndex(), 1},
      {"StorageIndexMinus1", defaults, ConfBuilder().storageIndex(-1).bytes(), {}, "",
       confCorruptStorageIndex(), 1},
      {"StorageIndexOutAfterChecksumError", defaults,
       ConfBuilder().storageIndex(INT32_MAX).checksum(0).bytes(), {}, "",
       confCorruptChecksum() + confCorruptStorageIndex(), 1},
      {"StorageIndexOutAfterSizeError", kAbsent,
       ConfBuilder().storageIndex(INT32_MIN).truncate(100).bytes(), {}, "",
       inputsNotOpened() + confCorruptSize() + confCorruptStorageIndex(), 1},

      {"ArgumentsIgnored", defaults, csatSlot0, {"-h", "--help", "x", ""},
       storageLine("/hdd/quarn") + csatLines(0), "", 0},
      {"ArgumentsIgnoredOnFailure", defaults, kAbsent, {"/dev/null"},
       storageLine("/var/mnt/usb/quarn"), confNotFound(), 1},
  };
}

// Each row runs in a fresh configuration directory, reset in SetUp before the row writes its
// files.
class ConfdumpTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { resetConfigDir(); }
};

TEST_P(ConfdumpTest, OutputErrorsAndStatus) {
  const Case& c = GetParam();
  // A kAbsent file is skipped rather than written, so the program meets no such file, as NoConfBin
  // and NoInputsFile expect.
  if (c.inputs != kAbsent) writeFile(kInputs, c.inputs);
  if (c.conf != kAbsent) writeFile(kConf, c.conf);
  // The row's arguments go through unchanged; the ArgumentsIgnored rows expect the same output as
  // without them.
  RunResult result = runProgram(QUARN_CONFDUMP_BIN, c.args);
  // Exact comparisons: standard error must match message for message and in order, not just
  // contain the expected text.
  EXPECT_EQ(c.out, result.out);
  EXPECT_EQ(c.err, result.err);
  EXPECT_EQ(c.status, result.status);
}

INSTANTIATE_TEST_SUITE_P(Table, ConfdumpTest, ::testing::ValuesIn(cases()),
                         CaseName());

// The bundled examples, as a newcomer sees them.
TEST(Confdump, ExampleFiles) {
  // The files come from the source tree, so this expectation, slots 0, 2 and 3, changes whenever
  // the bundled examples do.
  resetConfigDir();
  writeFile(kConf, readFile(QUARN_SOURCE_DIR "/examples/current/conf.bin"));
  writeFile(kInputs, readFile(QUARN_SOURCE_DIR "/examples/current/inputs.txt"));
  RunResult result = runProgram(QUARN_CONFDUMP_BIN, {});
  EXPECT_EQ(storageLine("/hdd/quarn") + csatLines(0) + enigmaCacheLines(2) +
                slotLines(3, "http://orvane.example.net/xmltv/", "orvane-nl", "tv-", ".xmltv",
                          "4", "r"),
            result.out);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
}

// /dev/full accepts the open but fails writes with ENOSPC, so finishOutput, run after dump,
// reports it; the status is 1 whether or not the settings loaded.
TEST(Confdump, FullStandardOutputIsAFailure) {
  const std::string full = "confdump: write error on standard output: No space left on device\n";
  struct {
    bool conf;
    std::string err;
  } runs[] = {{true, full}, {false, confNotFound() + full}};
  for (const auto& run : runs) {
    resetConfigDir();
    writeFile(kInputs, defaultInputsText);
    if (run.conf) writeFile(kConf, hdd().slot(0, "CSAT(FR)", 1).bytes());
    RunOptions options;
    options.stdoutPath = "/dev/full";
    RunResult result = runProgram(QUARN_CONFDUMP_BIN, {}, options);
    EXPECT_EQ(run.err, result.err);
    EXPECT_EQ(1, result.status);
  }
}

// A directory, or a link to a file that is gone, where a file should be.
TEST(Confdump, DirectoriesAndVanishedFiles) {
  // Each run replaces one of the two files; path points at kInputs or kConf so the loop can name
  // it. An unreadable inputs.txt still exits 0, while an unreadable conf.bin exits 1 with the
  // default directory.
  struct {
    const std::string* path;
    bool directory;  // otherwise a dangling link
    std::string out;
    std::string err;
    int status;
  } runs[] = {
      {&kInputs, true, storageLine("/hdd/quarn"), inputsNotOpened(), 0},
      {&kInputs, false, storageLine("/hdd/quarn"), inputsNotOpened(), 0},
      {&kConf, true, storageLine("/var/mnt/usb/quarn"), confNotFound(), 1},
      {&kConf, false, storageLine("/var/mnt/usb/quarn"), confNotFound(), 1},
  };
  for (const auto& run : runs) {
    resetConfigDir();
    writeFile(kInputs, defaultInputsText);
    writeFile(kConf, hdd().slot(0, "CSAT(FR)", 1).bytes());
    ASSERT_EQ(0, unlink(run.path->c_str()));
    if (run.directory) {
      ASSERT_EQ(0, mkdir(run.path->c_str(), 0755));
    } else {
      // configFile("gone") is never written, so the link dangles and the expectations match those
      // for a missing file.
      ASSERT_EQ(0, symlink(configFile("gone").c_str(), run.path->c_str()));
    }
    RunResult result = runProgram(QUARN_CONFDUMP_BIN, {});
    // The path and the directory flag follow each message so a failure names which of the four
    // runs it came from.
    EXPECT_EQ(run.out, result.out) << *run.path << run.directory;
    EXPECT_EQ(run.err, result.err) << *run.path << run.directory;
    EXPECT_EQ(run.status, result.status) << *run.path << run.directory;
  }
}

}  // namespace
