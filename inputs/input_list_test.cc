// SPDX-License-Identifier: MIT
#include "inputs/input_list.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inputs/default_inputs.h"
#include "inputs/input_errors.h"
#include "testing/case_name.h"
#include "testing/expected_output.h"
#include "testing/inputs_builder.h"
#include "testing/message_capture.h"
#include "testing/run_program.h"

namespace {

// malloc, except that the second call fails.
int allocations = 0;
// The counter is global and is reset only by the test that uses this allocator, so it must be
// zeroed before each construction. Rejected lines allocate nothing, so the failure falls on the
// second accepted definition.
void* secondAllocationFails(size_t size) { return ++allocations == 2 ? nullptr : malloc(size); }

// The definitions of a list in order, walked with next.
std::vector<std::string> contents(const InputList& list) {
  std::vector<std::string> result;
  // The restart on the first call takes the process-wide cursor for this list. The loop ends at
  // the first null, so it would also stop early if another list restarted meanwhile.
  for (const InputDefinition* d = list.next(true); d != nullptr; d = list.next(false)) {
    result.push_back(describe(*d));
  }
  return result;
}

// Sets TZ for the length of a test, then puts the old one back.
class LocalZone {
 public:
  // The old value is copied into a string before setenv runs, because setenv may replace the
  // storage that getenv pointed into.
  explicit LocalZone(const char* zone) {
    const char* old = getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) oldZone_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library read TZ again now, not at some later call.
    tzset();
  }
  // Puts the zone back as it was, removing TZ when the test started without one, so later tests
  // see the process's own setting.
  ~LocalZone() {
    if (hadZone_) {
      setenv("TZ", oldZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadZone_;
  std::string oldZone_;
};

const char kNoDst[] = "UTC0";
// Daylight-saving time from the first moment of every year to the last.
const char kDstAllYear[] = "STD0DST-1,0/0,J365/25";

class Loading : public ::testing::Test {
 protected:
  // The stream constructor leaves the stream open, so it is closed here once the nodes hold their
  // own copies of the definitions. Memory comes from the default allocator, malloc.
  std::unique_ptr<InputList> load(const InputsBuilder& file) {
    FILE* stream = file.open();
    std::unique_ptr<InputList> list(new InputList(stream, messages_.stream()));
    fclose(stream);
    return list;
  }
  std::string messages() { return messages_.text(); }

  // Every Loading test starts in a zone without daylight-saving time, so a DST offset loads
  // unchanged unless a test sets another zone.
  LocalZone zone_{kNoDst};
  MessageCapture messages_;
};

// As the expectations below hold, kX loads as kXFields and y(), which changes column 1 to Y, loads
// as kYFields.
const InputColumns kX;
const char kXFields[] = "X|e|l|f|0|lbl|5|epg|.dat|src";
const char kYFields[] = "Y|e|l|f|0|lbl|5|epg|.dat|src";
InputColumns y() { return InputColumns().set(1, "Y"); }

// A file and what loading it gives: definitions and messages.
struct Case {
  const char* name;
  InputsBuilder file;
  std::vector<std::string> definitions;
  std::string messages;
};

// gtest names each instantiated case by its name field rather than printing its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each case goes through the stream constructor. An expected message quotes a bad line exactly as
// fgets returned it, with its newline if the piece had one.
std::vector<Case> cases() {
  // Nine columns, one fewer than the ten of kXFields, which the expectations treat as a bad line.
  const std::string nine = "X e l f 0 lbl 5 epg .dat";
  // A definition padded with an eleventh column to an exact length.
  auto padded = [](size_t length) {
    // kX's text, a space, then 'p' filler up to `length` bytes, not counting the newline. `length`
    // must exceed the text's size, or the unsigned subtraction wraps.
    std::string line = kX.text() + " ";
    return line + std::string(length - line.size(), 'p');
  };
  // This is read in pieces of 2022, 2022 and 956 bytes plus the newline. The first piece parses as
  // X with its filler column; the other two are pure filler and each gives a message.
  std::string long5000 = padded(5000);
  // A line of only "\n" is not a comment and fails to parse, so its message quotes the newline and
  // ends on the next output line. With a NUL first, strlen gives zero and the message is empty.
  // The '#' after that NUL makes no comment, because load checks only line[0].
  return {
      {"Empty", InputsBuilder(), {}, ""},
      {"Comments", InputsBuilder().line("#").line("#" + kX.text()).line("# word").definition(y()),
       {kYFields}, ""},
      {"HashAfterBlanksIsNoComment", InputsBuilder().line("  # word").definition(kX), {kXFields},
       inputsMessage("  # word\n")},
      {"LoneHashAtTheEnd", InputsBuilder().definition(kX).raw("#"), {kXFields}, ""},
      {"HashInsideALineIsText", InputsBuilder().definition(InputColumns().set(6, "#l")),
       {"X|e|l|f|0|#l|5|epg|.dat|src"}, ""},
      {"EmptyLineTakesTwoOutputLines", InputsBuilder().definition(kX).line("").definition(y()),
       {kXFields, kYFields}, "Erreur erreur. \n.\n"},
      {"WhitespaceLine", InputsBuilder().line(" \t "), {}, inputsMessage(" \t \n")},
      {"BadLinesAreSkipped",
       InputsBuilder().line(nine).definition(kX).line("junk").definition(y()).line(nine),
       {kXFields, kYFields},
       inputsMessage(nine + "\n") + inputsMessage("junk\n") + inputsMessage(nine + "\n")},
      {"LastLineWithoutNewline", InputsBuilder().definition(kX).raw(y().text()),
       {kXFields, kYFields}, ""},
      {"BadLastLineIsOneOutputLine", InputsBuilder().definition(kX).raw(nine), {kXFields},
       inputsMessage(nine)},
      {"CrLfBadLineKeepsItsCarriageReturn", InputsBuilder().lineEnd("\r\n").line(nine), {},
       inputsMessage(nine + "\r\n")},
      {"NulEndsWhatIsSeen",
       InputsBuilder().line(kX.text() + std::string("\0junk", 5)).line(std::string("Y e l\0 f", 8)),
       {kXFields}, inputsMessage("Y e l")},
      {"NulFirstIsAnEmptyLine", InputsBuilder().line(std::string("\0#", 2)),
       {}, "Erreur erreur. .\n"},
      // Lines are read in pieces of 2022 bytes.
      {"Line2021ReadWhole", InputsBuilder().line(padded(2021)).definition(y()),
       {kXFields, kYFields}, ""},
      {"Line2022LeavesItsNewline", InputsBuilder().line(padded(2022)).definition(y()),
       {kXFields, kYFields}, "Erreur erreur. \n.\n"},
      {"Line2022WithoutNewline", InputsBuilder().raw(padded(2022)), {kXFields}, ""},
      {"LongLineInPieces", InputsBuilder().line(long5000),
       {kXFields},
       inputsMessage(long5000.substr(2022, 2022)) + inputsMessage(long5000.substr(4044) + "\n")},
      {"LongCommentGoesOnAsALine",
       InputsBuilder().line("#" + std::string(2021, 'c') + y().text()), {kYFields}, ""},
      {"PieceStartingWithHashIsAComment",
       InputsBuilder().line(padded(2022) + "#" + y().text()), {kXFields}, ""},
  };
}

class LoadingTable : public Loading, public ::testing::WithParamInterface<Case> {};

// The buffer holds INPUT_LINE_MAX + 1 bytes, so fgets returns at most 2022. A 2021-byte line and
// its newline fit in one piece. A 2022-byte line fills the piece and leaves a lone "\n" as the
// next, bad, line. A '#' and 2021 'c' bytes make exactly one piece, so what follows them is read
// as a fresh line.
TEST_P(LoadingTable, DefinitionsAndMessages) {
  const Case& c = GetParam();
  std::unique_ptr<InputList> list = load(c.file);
  EXPECT_EQ(c.definitions, contents(*list));
  EXPECT_EQ(static_cast<int32_t>(c.definitions.size()), list->size());
  EXPECT_EQ(c.messages, messages());
  EXPECT_TRUE(list->complete()) << "skipped lines leave nothing unread";
}

INSTANTIATE_TEST_SUITE_P(Table, LoadingTable, ::testing::ValuesIn(cases()),
                         CaseName());

TEST_F(Loading, CrLfGivesTheSameDefinitions) {
  auto file = [](const char* end) {
    return InputsBuilder()
        .lineEnd(end)
        .line("# comment")
        .definition(kX)
        .line("Z elf-60 - 0 - - -")
        .line("Q e l f 60DST lbl 5 epg .dat src")
        .definition(y());
  };
  // Both files hold the comment and the same four definitions, X, Z, Q and Y. The carriage return
  // before each newline must change none of them.
  std::vector<std::string> lf = contents(*load(file("\n")));
  EXPECT_EQ(4u, lf.size());
  // Each temporary list lives until the end of its full expression, long enough for contents to
  // copy the descriptions out.
  EXPECT_EQ(lf, contents(*load(file("\r\n"))));
  EXPECT_EQ("", messages());
}

TEST_F(Loading, DuplicatesFindTheFirst) {
  InputColumns a = InputColumns().set(1, "A");
  std::unique_ptr<InputList> list = load(
      InputsBuilder().definition(a.set(6, "first")).definition(kX).definition(a.set(6, "second")));
  ASSERT_NE(nullptr, list->find("A"));
  // find walks from first_ and stops at the first match, so the A labelled "second" is reached
  // only through next.
  EXPECT_STREQ("first", list->find("A")->label);
  EXPECT_EQ(3, list->size());
  EXPECT_EQ((std::vector<std::string>{"A|e|l|f|0|first|5|epg|.dat|src", kXFields,
                                      "A|e|l|f|0|second|5|epg|.dat|src"}),
            contents(*list));
}

TEST_F(Loading, FindComparesWholeNamesWithCase) {
  // The same default text that writeDefaultInputs puts in the configuration directory, loaded here
  // from a stream.
  std::unique_ptr<InputList> list = load(InputsBuilder().raw(defaultInputsText));
  ASSERT_NE(nullptr, list->find("CSAT(FR)"));
  EXPECT_STREQ("mhw-fr", list->find("CSAT(FR)")->label);
  // strcmp needs every byte to match. There is no case folding, no prefix match and no trimming of
  // spaces, and the empty name matches no loaded definition.
  for (const char* name : {"csat(fr)", "CSAT", "CSAT(FR) ", " CSAT(FR)", "", "Nowhere"}) {
    EXPECT_EQ(nullptr, list->find(name)) << name;
  }
  // find checks for null before calling strcmp.
  EXPECT_EQ(nullptr, list->find(nullptr));
}

TEST_F(Loading, FoundPointersStayValid) {
  std::unique_ptr<InputList> list = load(InputsBuilder().definition(kX).definition(y()));
  // Nodes never move once linked, so find and next hand out the same addresses, and walking the
  // list leaves earlier results valid.
  const InputDefinition* x = list->find("X");
  EXPECT_EQ(x, list->next(true));
  EXPECT_EQ(list->find("Y"), list->next(false));
  EXPECT_EQ(x, list->find("X"));
}

TEST_F(Loading, DstFormFollowsTheLocalZone) {
  InputsBuilder file = InputsBuilder()
                           .line("D e l f 3600DST lbl 5 epg .dat src")
                           .line("P e l f 3600 lbl 5 epg .dat src")
                           .line("M e l f 2147480048DST lbl 5 epg .dat src");
  struct Zone {
    const char* zone;
    bool dst;
    std::vector<std::string> definitions;
    std::string messages;
  } zones[] = {
      {kNoDst, false,
       {"D|e|l|f|3600|lbl|5|epg|.dat|src", "P|e|l|f|3600|lbl|5|epg|.dat|src",
        "M|e|l|f|2147480048|lbl|5|epg|.dat|src"},
       ""},
      {kDstAllYear, true,
       {"D|e|l|f|7200|lbl|5|epg|.dat|src", "P|e|l|f|3600|lbl|5|epg|.dat|src"},
       inputsMessage("M e l f 2147480048DST lbl 5 epg .dat src\n")},
  };
  for (const Zone& z : zones) {
    // load hands isDstNow to the parser, so the zone in force while loading decides the DST form:
    // 3600DST stays 3600 without DST and becomes 7200 with it. For M, adding 3600 to 2147480048
    // gives 2147483648, one past INT32_MAX, and that line is expected to be reported and dropped.
    LocalZone zone(z.zone);
    EXPECT_EQ(z.dst, isDstNow()) << z.zone;
    EXPECT_EQ(z.definitions, contents(*load(file))) << z.zone;
    EXPECT_EQ(z.messages, messages()) << z.zone;
  }
}

// The zone is read at each question, as localtime reads it: one set while
// the process runs counts from then on.
TEST(IsDstNow, FollowsTheZoneSetMeanwhile) {
  // LocalZone restores TZ at the end. The body changes TZ with setenv alone, calling no tzset, and
  // isDstNow must still see each change.
  LocalZone zone(kNoDst);
  EXPECT_FALSE(isDstNow());
  setenv("TZ", kDstAllYear, 1);
  EXPECT_TRUE(isDstNow());
  setenv("TZ", kNoDst, 1);
  EXPECT_FALSE(isDstNow());
}

TEST_F(Loading, NoFileGivesOneMessageAndAnEmptyList) {
  // The temporary directory has no inputs.txt, so fopen fails with ENOENT. That leaves complete_
  // true, and the message names only the path.
  TempDir dir;
  std::string path = dir.file("inputs.txt");
  InputList list(path.c_str(), messages_.stream());
  EXPECT_EQ(inputsMessage(path), messages());
  EXPECT_EQ(0, list.size());
  EXPECT_EQ(nullptr, list.next(true));
  EXPECT_EQ(nullptr, list.next(false));
  EXPECT_EQ(nullptr, list.find("X"));
  EXPECT_EQ(nullptr, list.find(""));
  EXPECT_TRUE(list.complete()) << "no file holds no definitions";
}

TEST_F(Loading, DirectoryInPlaceOfTheFileCannotBeOpened) {
  TempDir dir;
  std::string path = dir.file("inputs.txt");
  // Opening a directory for reading can succeed, so the list relies on fstat and S_ISDIR to give
  // the same message and empty, complete list as for a missing file.
  ASSERT_EQ(0, mkdir(path.c_str(), 0755));
  InputList list(path.c_str(), messages_.stream());
  EXPECT_EQ(inputsMessage(path), messages());
  EXPECT_EQ(0, list.size());
  EXPECT_TRUE(list.complete());
}

// How many descriptors the process has open: a file left open adds one.
int openDescriptors() {
  int count = 0;
  // F_GETFD fails only on a descriptor that is not open. Descriptors from 1024 up are not counted.
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

TEST_F(Loading, FileAtAPath) {
  TempDir dir;
  std::string path = dir.file("inputs.txt");
  // A definition, a bad line, and Y without a final newline, which still loads.
  InputsBuilder().definition(kX).line("bad").raw(y().text()).write(path);
  // The count is taken before construction, so a descriptor left open by the constructor would
  // show as a difference of one.
  const int before = openDescriptors();
  InputList list(path.c_str(), messages_.stream());
  EXPECT_EQ(before, openDescriptors()) << "the file is closed once loaded";
  EXPECT_EQ((std::vector<std::string>{kXFields, kYFields}), contents(list));
  EXPECT_EQ(inputsMessage("bad\n"), messages());
  EXPECT_TRUE(list.complete());
}

TEST_F(Loading, FailedAllocationKeepsWhatWasLoaded) {
  InputsBuilder file = InputsBuilder().definition(kX).line("bad").definition(y()).definition(kX);
  FILE* stream = file.open();
  // X takes the first allocation and "bad" takes none. Y's allocation is the second, so it fails.
  // The final X is never read, because load returns after its out of memory message.
  allocations = 0;
  InputList list(stream, messages_.stream(), secondAllocationFails);
  fclose(stream);
  EXPECT_EQ(2, allocations);
  EXPECT_EQ(std::vector<std::string>{kXFields}, contents(list));
  EXPECT_EQ(inputsMessage("bad\n") + inputsMessage("out of memory"), messages());
  EXPECT_FALSE(list.complete()) << "the last definition is missing";
}

// A stream over bytes whose reads fail once `after` of them were read.
struct FailingBytes {
  std::string bytes;
  size_t after;
  int error;
  size_t at = 0;
};

// Read function for fopencookie. It hands out bytes up to `after`, or to the end of `bytes`, which
// reads as end of file; after that, every call fails with `error` in errno. With after = 10 and a
// 4096-byte buffer, the first call returns 10 and the second returns -1.
ssize_t failingRead(void* cookie, char* buffer, size_t size) {
  FailingBytes* f = static_cast<FailingBytes*>(cookie);
  if (f->at >= f->after) {
    errno = f->error;
    return -1;
  }
  size_t n = std::min(size, std::min(f->after, f->bytes.size()) - f->at);
  memcpy(buffer, f->bytes.data() + f->at, n);
  f->at += n;
  return static_cast<ssize_t>(n);
}

TEST_F(Loading, ReadErrorKeepsTheLinesBeforeIt) {
  const std::string file = InputsBuilder().definition(kX).definition(y()).bytes();
  // The offset of the second line's first byte: kX's text plus its newline.
  const size_t secondLine = kX.text().size() + 1;
  struct {
    size_t after;
    std::vector<std::string> definitions;
    int error;
  } cases[] = {
      {0, {}, EIO},
      {secondLine, {kXFields}, EIO},
      // The line the error cuts short would read as a definition of source "s".
      {file.size() - 3, {kXFields}, EIO},
      // The message names the cause the system gave.
      {secondLine, {kXFields}, ESTALE},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh source, since `at` advances as the stream reads.
    FailingBytes bytes{file, c.after, c.error};
    FILE* stream = fopencookie(&bytes, "r", {failingRead, nullptr, nullptr, nullptr});
    ASSERT_NE(nullptr, stream);
    MessageCapture messages;
    // load returns the errno that the failing read set, and this constructor reports only its
    // strerror text. complete_ ends false in every case.
    InputList list(stream, messages.stream());
    fclose(stream);
    EXPECT_EQ(c.definitions, contents(list)) << c.after;
    EXPECT_EQ(inputsMessage(strerror(c.error)), messages.text()) << c.after;
    EXPECT_FALSE(list.complete()) << c.after;
  }
}

// The one traversal cursor of the process.
TEST_F(Loading, TraversalCursor) {
  // The three lists, alive at once, share the one cursor, so each check below depends on the calls
  // before it.
  std::unique_ptr<InputList> a = load(InputsBuilder().definition(kX).definition(y()));
  std::unique_ptr<InputList> b = load(InputsBuilder().definition(InputColumns().set(1, "B")));
  std::unique_ptr<InputList> empty = load(InputsBuilder());

  EXPECT_EQ(nullptr, a->next(false)) << "no restart yet";
  EXPECT_STREQ("X", a->next(true)->name);
  EXPECT_EQ(nullptr, b->next(false)) << "the cursor is a's";
  EXPECT_STREQ("Y", a->next(false)->name);
  EXPECT_EQ(nullptr, a->next(false));
  EXPECT_EQ(nullptr, a->next(false)) << "stays at the end";

  EXPECT_STREQ("X", a->next(true)->name);
  EXPECT_STREQ("B", b->next(true)->name) << "a restart takes the cursor over";
  EXPECT_EQ(nullptr, a->next(false));
  EXPECT_EQ(nullptr, b->next(false));

  EXPECT_STREQ("X", a->next(true)->name);
  // Restarting the empty list takes the cursor over and sets it to null, so a's walk is lost even
  // though the empty list gives nothing.
  EXPECT_EQ(nullptr, empty->next(true));
  EXPECT_EQ(nullptr, a->next(false)) << "the cursor is at the empty list's end";
  EXPECT_EQ(nullptr, empty->next(false));
}

TEST_F(Loading, DestroyedListTakesItsCursorAlong) {
  // A new list in the same place must not walk the old list's freed nodes.
  alignas(InputList) unsigned char place[sizeof(InputList)];
  FILE* first = InputsBuilder().definition(kX).definition(y()).open();
  // Placement new into the same buffer gives the second list the same `this` that cursorList is
  // compared with.
  InputList* list = new (place) InputList(first, messages_.stream());
  EXPECT_STREQ("X", list->next(true)->name);
  // After next(true) the cursor points at Y's node. The destructor frees that node and, since
  // cursorList equals this, clears the cursor; otherwise the new list's next(false) would return
  // the freed Y.
  list->~InputList();
  FILE* second = InputsBuilder().definition(kX).open();
  list = new (place) InputList(second, messages_.stream());
  EXPECT_EQ(nullptr, list->next(false));
  EXPECT_STREQ("X", list->next(true)->name);
  list->~InputList();
  // The stream constructor leaves streams open, so both are closed here, after the lists are gone.
  fclose(first);
  fclose(second);
}

TEST(ErrorReporting, MessageFormat) {
  MessageCapture messages;
  // 0 and -1 are not error codes, yet errorText still gives "erreur" for them.
  const int32_t codes[] = {ERR_INPUTS_CREATE, ERR_INPUTS_OPEN, ERR_INPUTS_LINE, 0, -1};
  for (int32_t code : codes) {
    EXPECT_STREQ("erreur", errorText(code));
  }
  // As the expected text shows, the format is "Erreur <text>. <detail>.\n", and an empty detail
  // still keeps its space and full stop.
  reportError(errorText(ERR_INPUTS_LINE), "a b", messages.stream());
  reportError("t", "", messages.stream());
  // A null stream writes nothing into the capture.
  reportError("t", "not written", nullptr);
  EXPECT_EQ("Erreur erreur. a b.\nErreur t. .\n", messages.text());
  // Without a stream, standard error takes it.
  ::testing::internal::CaptureStderr();
  reportError(errorText(ERR_INPUTS_OPEN), "/x/inputs.txt");
  EXPECT_EQ("Erreur erreur. /x/inputs.txt.\n", ::testing::internal::GetCapturedStderr());
}

}  // namespace
