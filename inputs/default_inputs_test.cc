// SPDX-License-Identifier: MIT
#include "inputs/default_inputs.h"

#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inputs/input_line.h"
#include "inputs/input_list.h"
#include "inputs/source_kind.h"
#include "testing/case_name.h"
#include "testing/dir_listing.h"
#include "testing/expected_output.h"
#include "testing/file_io.h"
#include "testing/inputs_builder.h"
#include "testing/message_capture.h"
#include "testing/run_program.h"

namespace {

// Always returns one part more than there are separators. For example, "a\nb\n" gives {"a", "b",
// ""}, and an empty text gives {""}.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The thirteen default definitions, fields as stored ("-" in the file gives
// an empty source), with the kind of their source.
struct Row {
  // Ten fields joined by '|', in file order. The last one is the source, which is empty where the
  // file has "-".
  const char* fields;
  SourceKind kind;
};

const Row kRows[] = {
    {"CSAT(FR)|e|l|f|0|mhw-fr|8|epg|.dat|tsid:044ah-1:0:1:238d:44a:1:c00000:0:0:0:", SOURCE_TSID},
    {"TPS(FR)|e|l|f|0|otv-fr|8|epg|.dat|tsid:2e18h-1:0:1:5dd:2e18:b0:820000:0:0:0:", SOURCE_TSID},
    {"EnigmaCache|c|u|f|0|-|0|-|-|", SOURCE_NONE},
    {"SavedCache|s|u|f|7200|ec-save|5|epg|.dat|", SOURCE_NONE},
    {"MHW(NL)|e|l|f|0|mhw-nl|5|epg|.dat|tsid:0451h-1:0:1:fab:451:35:c00000:0:0:0:", SOURCE_TSID},
    {"MHW(PL)|e|l|f|0|mhw-pl|5|epg|.dat|tsid:2af8h-1:0:1:1162:2af8:13e:820000:0:0:0:",
     SOURCE_TSID},
    {"Digital+(ES)|e|l|f|0|mhw-es|5|epg|.dat|tsid:0422h-1:0:1:75d0:422:1:c00000:0:0:0:",
     SOURCE_TSID},
    {"SkyItalia(IT)|e|l|f|0|mhw-it|5|epg|.dat|tsid:0320h-1:0:1:3900:0320:fbff:820000:0:0:0:",
     SOURCE_TSID},
    {"NordicTEAM|e|l|r|-7200|nordicteam|7|tv-|.dat|http://nordicteam.example.net/", SOURCE_HTTP},
    {"Ostrel(EU)|e|l|r|0|ostrel-eu|3|tv-|.dat|http://quarn.example.org/data/e", SOURCE_HTTP},
    {"KULICHIKI|e|u|r|-18000|kul-rus|2|kul_|.dat|http://kulichiki.example.net/tv/", SOURCE_HTTP},
    {"Orvane(NL)|x|u|r|0|orvane-nl|4|tv-|.xmltv|http://orvane.example.net/xmltv/", SOURCE_HTTP},
    {"MyXMLTV|x|u|f|0|myxmltv|4|tv|.xmltv|", SOURCE_NONE},
};

// The file line of a row: one blank between columns, two before the offset
// of a tsid: row, and "-" for an empty source.
std::string fileLine(const Row& row) {
  std::vector<std::string> f = split(row.fields, '|');
  // Undoes the one field that is stored differently from how it is written.
  if (f[9].empty()) f[9] = "-";
  std::string line = f[0];
  for (size_t i = 1; i < f.size(); ++i) {
    // Index 4 is the fifth column. For a tsid row it gets two blanks, as in "CSAT(FR) e l f  0
    // mhw-fr …". Every other row gets one blank.
    line += (i == 4 && row.kind == SOURCE_TSID ? "  " : " ") + f[i];
  }
  return line;
}

TEST(DefaultInputs, SixteenLinesRowByRow) {
  std::vector<std::string> lines = split(defaultInputsText, '\n');
  // Sixteen lines, each ending in '\n', split into 17 parts.
  ASSERT_EQ(17u, lines.size());
  EXPECT_EQ("", lines[16]) << "the last line ends in a newline";
  EXPECT_EQ("# QUARN input definitions.", lines[0]);
  EXPECT_EQ("# http://quarn.example.org/userguide.html#id", lines[1]);
  EXPECT_EQ("#", lines[2]);
  // Definitions start after the three comment lines.
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(fileLine(kRows[i]), lines[3 + i]) << "row " << i + 1;
}

TEST(DefaultInputs, IsTheExampleFile) {
  EXPECT_EQ(readFile(QUARN_SOURCE_DIR "/examples/current/inputs.txt"), defaultInputsText);
}

TEST(DefaultInputs, EveryRowIsInThePlainForm) {
  std::vector<std::string> lines = split(defaultInputsText, '\n');
  for (size_t i = 0; i < 13; ++i) {
    const std::string& line = lines[3 + i];
    InputDefinition d;
    // Each definition must parse as LINE_PLAIN. describe(d) must give back the row's fields, with
    // "-" already turned into an empty source.
    EXPECT_EQ(LINE_PLAIN, parseInputLine(line.data(), line.size(), []() { return true; }, &d)) << line;
    EXPECT_EQ(kRows[i].fields, describe(d));
  }
}

// next(true) starts from the first definition and next(false) goes on from the last, so the loop
// meets the rows in file order.
TEST(DefaultInputs, LoadsThirteenDefinitions) {
  FILE* file = InputsBuilder().raw(defaultInputsText).open();
  MessageCapture messages;
  InputList list(file, messages.stream());
  fclose(file);
  EXPECT_EQ("", messages.text());
  ASSERT_EQ(13, list.size());
  size_t i = 0;
  for (const InputDefinition* d = list.next(true); d != nullptr; d = list.next(false), ++i) {
    EXPECT_EQ(kRows[i].fields, describe(*d));
    EXPECT_EQ(kRows[i].kind, sourceKind(d->source)) << d->name;
  }
  // Of EnigmaCache's "-" columns, only the source becomes empty. The label, prefix and suffix keep
  // their "-".
  const InputDefinition* cache = list.find("EnigmaCache");
  ASSERT_NE(nullptr, cache);
  EXPECT_STREQ("-", cache->label);
  EXPECT_EQ(0, cache->number);
  EXPECT_STREQ("-", cache->prefix);
  EXPECT_STREQ("-", cache->suffix);
  EXPECT_STREQ("", cache->source);
}

// What is at the path before writeDefaultInputsAt, and what is there after.
enum Before : uint8_t {
  NOTHING,
  EMPTY_FILE,
  OTHER_FILE,
  DIRECTORY,
  // The parent directory is missing, so nothing can be created.
  NO_DIRECTORY,
  DANGLING_LINK,
  LINK_TO_A_FILE,
  // The path is a second name of "target", so it is a regular file that already holds "mine\n".
  HARD_LINK,
};

struct WriteCase {
  const char* name;
  Before before;
  // The listing shows a file as "name: content" followed by a newline, a directory as "name/", and
  // a symlink as "name -> target".
  std::string after;  // the directory's listing: no temporary stays
  bool message;       // ERR_INPUTS_CREATE with the path
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteDefaults : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteDefaults, CreatesOnlyWhatIsMissing) {
  const WriteCase& c = GetParam();
  TempDir dir;
  // The "missing" subdirectory is never created, so every open under it fails.
  std::string path = dir.file(c.before == NO_DIRECTORY ? "missing/inputs.txt" : "inputs.txt");
  // A file beside it that links may point at.
  if (c.before == LINK_TO_A_FILE || c.before == HARD_LINK) writeFile(dir.file("target"), "mine\n");
  switch (c.before) {
    case EMPTY_FILE:
      writeFile(path, "");
      break;
    case OTHER_FILE:
      writeFile(path, "X e l f 0 lbl 5 epg .dat src\n");
      break;
    case DIRECTORY:
      ASSERT_EQ(0, mkdir(path.c_str(), 0755));
      break;
    case DANGLING_LINK:
    case LINK_TO_A_FILE:
      // The relative target is resolved against the link's own directory, so it names dir/target.
      ASSERT_EQ(0, symlink("target", path.c_str()));
      break;
    case HARD_LINK:
      ASSERT_EQ(0, link(dir.file("target").c_str(), path.c_str()));
      break;
    case NOTHING:
    case NO_DIRECTORY:
      break;
  }
  MessageCapture messages;
  writeDefaultInputsAt(path.c_str(), messages.stream());

  EXPECT_EQ(c.message ? inputsMessage(path) : "", messages.text());
  EXPECT_EQ(c.after, listing(dir.path()));
}

// Only NoDirectory and the dangling link report. In every other case, whatever is at the path is
// left as it was and nothing is created.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteDefaults,
    ::testing::Values(
        WriteCase{"Absent", NOTHING, "inputs.txt: " + std::string(defaultInputsText) + "\n",
                  false},
        WriteCase{"EmptyFileStaysEmpty", EMPTY_FILE, "inputs.txt: \n", false},
        WriteCase{"OtherFileStays", OTHER_FILE, "inputs.txt: X e l f 0 lbl 5 epg .dat src\n\n",
                  false},
        WriteCase{"DirectoryStays", DIRECTORY, "inputs.txt/\n", false},
        WriteCase{"NoDirectory", NO_DIRECTORY, "", true},
        // Never written through, and the missing file is reported.
        WriteCase{"DanglingLinkIsReported", DANGLING_LINK, "inputs.txt -> target\n", true},
        WriteCase{"LinkToAFileStays", LINK_TO_A_FILE, "inputs.txt -> target\ntarget: mine\n\n",
                  false},
        WriteCase{"HardLinkStays", HARD_LINK, "inputs.txt: mine\n\ntarget: mine\n\n", false}),
    CaseName());

// A name with no room left for the temporary's suffix is written in place.
TEST(WriteDefaults, LongestNameIsWrittenInPlace) {
  // A 255-byte name is the most a single entry can have, so "<name>.tmp.<pid>.<n>" makes open fail
  // with ENAMETOOLONG. createTemporary passes that errno on, and the file is written in place
  // instead.
  TempDir dir;
  const std::string name(255, 'n');
  std::string path = dir.file(name);
  MessageCapture messages;
  writeDefaultInputsAt(path.c_str(), messages.stream());
  EXPECT_EQ("", messages.text());
  EXPECT_EQ(name + ": " + defaultInputsText + "\n", listing(dir.path()));
}

// A file size limit below the text's length makes the write fail part way:
// the cut file must go, so that a later call writes it whole.
TEST(WriteDefaults, FailedWriteRemovesTheCutFile) {
  TempDir dir;
  std::string path = dir.file("inputs.txt");
  std::string messagesPath = dir.file("messages");
  // Flushing before fork keeps buffered output from being written twice, by both processes.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit binds only the child. With SIGXFSZ ignored, a write past 512 bytes fails instead
    // of killing the process, and writeInPlace or writeText sees the failure. Exit codes 2 and 3
    // mark setup and fclose failures, not outcomes of the call.
    struct rlimit limit = {512, 512};  // the messages fit, the text does not
    signal(SIGXFSZ, SIG_IGN);
    FILE* messages = fopen(messagesPath.c_str(), "w");
    if (messages == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    writeDefaultInputsAt(path.c_str(), messages);
    _exit(fclose(messages) == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(inputsMessage(path), readFile(messagesPath));
  EXPECT_EQ("messages: " + inputsMessage(path) + "\n", listing(dir.path()))
      << "no cut file, no temporary";

  // Without the limit, a second call writes the whole text. A cut file left behind would have made
  // fileExists end the call early.
  MessageCapture messages;
  writeDefaultInputsAt(path.c_str(), messages.stream());
  EXPECT_EQ("", messages.text());
  EXPECT_EQ(defaultInputsText, readFile(path));
}

// A temporary that a killed run left under this very process id (ids come
// round again after a reboot) is neither taken over nor removed.
TEST(WriteDefaults, StaleTemporariesOfTheSameProcessIdStay) {
  TempDir dir;
  const std::string path = dir.file("inputs.txt");
  // The names createTemporary tries first for this process, with attempts 0 and 1.
  const std::string stale = "inputs.txt.tmp." + std::to_string(getpid()) + ".";
  writeFile(dir.file(stale + "0"), "cut\n");
  writeFile(dir.file(stale + "1"), "cut\n");
  MessageCapture messages;
  // O_EXCL makes attempts 0 and 1 fail with EEXIST, so attempt 2 is used. Only that temporary is
  // ever renamed or unlinked.
  writeDefaultInputsAt(path.c_str(), messages.stream());
  EXPECT_EQ("", messages.text());
  EXPECT_EQ(stale + "0: cut\n\n" + stale + "1: cut\n\ninputs.txt: " + defaultInputsText + "\n",
            listing(dir.path()));
}

// Kernels older than renameat2 (3.15), and file systems without hard links,
// answer as a seccomp filter makes them answer here: the file is linked or
// written in place all the same.
struct Missing {
  const char* name;
  // Stored in the errno field of SECCOMP_RET_ERRNO.
  int renameError;  // what renameat2 fails with
  int linkError;    // what link and linkat fail with; 0: they work
};

void PrintTo(const Missing& m, std::ostream* os) { *os << m.name; }

class WriteDefaultsWithout : public ::testing::TestWithParam<Missing> {};

// Makes the calls fail as the row says, for the rest of this process.
bool refuse(const Missing& m) {
#if defined(SYS_renameat2) && defined(SECCOMP_RET_ERRNO)
  // Where the row's link error is 0, link and linkat are let through.
  const unsigned linkErrno = static_cast<unsigned>(m.linkError);
  const unsigned linkAction = m.linkError != 0 ? SECCOMP_RET_ERRNO | linkErrno : SECCOMP_RET_ALLOW;
  // Loads the system call number. Each BPF_JUMP falls through to its return when the number
  // matches and skips that return when it does not. Every other call is allowed. Where SYS_link is
  // not defined, only linkat is filtered.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(m.renameError)),
#ifdef SYS_link
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, linkAction),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, linkAction),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  // Without privileges, a filter can be installed only after no_new_privs is set. Once installed,
  // it cannot be removed from the process.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)m;
  // Without renameat2 or seccomp in the headers, no filter is installed, and the caller skips the
  // test.
  return false;
#endif
}

// OldKernel: renameat2 fails with ENOSYS, so publish falls back to link and gets LINKED.
// NoHardLinks: EINVAL, then EOPNOTSUPP from link, gives UNSUPPORTED, so the file is written in
// place.
TEST_P(WriteDefaultsWithout, WritesTheFileAllTheSame) {
  const Missing& m = GetParam();
  TempDir dir;
  const std::string path = dir.file("inputs.txt");
  const std::string messagesPath = dir.file("messages");
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The filter lasts for the whole process, so only a forked child installs it. Exit status 77
  // tells the parent that no filter could be installed.
  if (child == 0) {
    FILE* messages = fopen(messagesPath.c_str(), "w");
    if (messages == nullptr) _exit(2);
    if (!refuse(m)) _exit(77);
    writeDefaultInputsAt(path.c_str(), messages);
    _exit(fclose(messages) == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filters here";
  ASSERT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("", readFile(messagesPath));
  EXPECT_EQ(defaultInputsText, readFile(path));
  EXPECT_EQ(std::vector<std::string>({"inputs.txt", "messages"}), entryNames(dir.path()))
      << "no temporary left";
}

// The two rows lead to the two fallback paths: linking, and writing in place.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteDefaultsWithout,
    ::testing::Values(Missing{"OldKernel", ENOSYS, 0}, Missing{"NoHardLinks", EINVAL, EOPNOTSUPP}),
    CaseName());

}  // namespace
