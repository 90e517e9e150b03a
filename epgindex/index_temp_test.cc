// SPDX-License-Identifier: MIT
// The lifecycles of a run's files, step by step on a scratch directory that
// holds an old index "x": what each end leaves at the name.
#include "epgindex/index_temp.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "testing/case_name.h"
#include "testing/dir_listing.h"
#include "testing/file_io.h"
#include "testing/run_program.h"

namespace {

// Writes through the descriptor in a single write call; a short write fails the case here rather
// than being retried.
void put(const IndexTemp* temp, const std::string& bytes) {
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(temp->fd, bytes.data(), bytes.size()));
}

// A temporary for the stem "x" as an event index, mode 0644; it must be in TEMP_WRITING as soon as
// it exists.
void create(IndexTemp* temp, int dirFd) {
  ASSERT_EQ(0, createTemp(temp, dirFd, "x", EVENT_INDEX, 0644));
  EXPECT_EQ(TEMP_WRITING, temp->state);
}

// After sync and close the temporary is TEMP_CLOSED, not gone: the cases below show it still holds
// "new\n" under its own name until a discard removes it or a commit or exchange moves it.
void writeAndClose(IndexTemp* temp, int dirFd) {
  create(temp, dirFd);
  put(temp, "new\n");
  ASSERT_EQ(0, syncTemp(temp));
  ASSERT_EQ(0, closeTemp(temp));
  EXPECT_EQ(TEMP_CLOSED, temp->state);
}

// Two bytes "n\n" over the four of "old\n" leave "n\nd\n" unless the end is cut where writing
// stopped; the in-place cases show which end does that.
void rewrite(IndexTemp* temp, int dirFd) {
  ASSERT_EQ(0, openTempInPlace(temp, dirFd, "x"));
  EXPECT_EQ(TEMP_OPENED, temp->state);
  rewriteInPlace(temp);
  EXPECT_EQ(TEMP_REWRITING, temp->state);
  put(temp, "n\n");  // shorter than what was there
}

// One row: the steps run on a fresh directory holding "x" with "old\n", and `left` must equal the
// listing afterwards.
struct TempCase {
  const char* name;
  void (*steps)(IndexTemp* temp, int dirFd);
  const char* left;  // the directory's listing afterwards
};

// gtest prints the parameter by its name instead of its raw bytes.
void PrintTo(const TempCase& c, std::ostream* os) { *os << c.name; }

const TempCase kTempCases[] = {
    {"DiscardedWhileWritingIsRemoved",
     [](IndexTemp* t, int dirFd) {
       create(t, dirFd);
       put(t, "new\n");
       // Discarded before any close, the temporary leaves nothing behind: only the old "x".
       discardTemp(t);
     },
     "x: old\n\n"},
    {"DiscardedOnceClosedIsRemoved",
     [](IndexTemp* t, int dirFd) {
       writeAndClose(t, dirFd);
       discardTemp(t);
     },
     "x: old\n\n"},
    {"CommittedTakesTheName",
     [](IndexTemp* t, int dirFd) {
       writeAndClose(t, dirFd);
       ASSERT_EQ(0, commitTemp(t, "x"));
       discardTemp(t);  // nothing left to undo
     },
     "x: new\n\n"},
    {"ExchangedHoldsTheOldFileUntilDiscarded",
     [](IndexTemp* t, int dirFd) {
       writeAndClose(t, dirFd);
       ASSERT_EQ(0, exchangeTemp(t, "x"));
       // The directory is known only by its descriptor, so the temporary's name is read through
       // /proc/self/fd; after the exchange that name leads to the old content.
       EXPECT_EQ("old\n", readFile(std::string("/proc/self/fd/") + std::to_string(dirFd) + "/" +
                                   t->name));
       discardTemp(t);
     },
     "x: new\n\n"},
    {"RewrittenInPlaceEndsAtWhatWasWritten",
     [](IndexTemp* t, int dirFd) {
       rewrite(t, dirFd);
       ASSERT_EQ(0, syncTemp(t));
       ASSERT_EQ(0, closeTemp(t));
       discardTemp(t);  // whole once closed
     },
     "x: n\n\n"},
    {"RewriteInPlaceDiscardedIsEmptied",
     [](IndexTemp* t, int dirFd) {
       rewrite(t, dirFd);
       // Discarded mid-rewrite, "x" keeps its name but is emptied.
       discardTemp(t);
     },
     "x: \n"},
    {"OpenedInPlaceButNotRewrittenIsKept",
     [](IndexTemp* t, int dirFd) {
       ASSERT_EQ(0, openTempInPlace(t, dirFd, "x"));
       // Opening alone changes nothing, so a discard leaves the old content.
       discardTemp(t);
     },
     "x: old\n\n"},
    {"InPlaceRefusesAFileWithASecondName",
     [](IndexTemp* t, int dirFd) {
       // A hard link gives "x" a second name; the open is refused with EPERM and no descriptor is
       // kept.
       ASSERT_EQ(0, linkat(dirFd, "x", dirFd, "y", 0));
       EXPECT_EQ(EPERM, openTempInPlace(t, dirFd, "x"));
       EXPECT_EQ(-1, t->fd);
     },
     "x: old\n\ny: old\n\n"},
    {"InPlaceRefusesALink",
     [](IndexTemp* t, int dirFd) {
       ASSERT_EQ(0, renameat(dirFd, "x", dirFd, "y"));
       ASSERT_EQ(0, symlinkat("y", dirFd, "x"));
       // "x" is now a symbolic link to "y"; only a nonzero result is required, whatever the error.
       EXPECT_NE(0, openTempInPlace(t, dirFd, "x"));
       EXPECT_EQ(-1, t->fd);
     },
     "x -> y\ny: old\n\n"},
};

class IndexTempTest : public ::testing::TestWithParam<TempCase> {};

TEST_P(IndexTempTest, LeavesWhatItsEndAsksFor) {
  TempDir dir;
  writeFile(dir.file("x"), "old\n");
  int dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  IndexTemp temp;
  initTemp(&temp);
  GetParam().steps(&temp, dirFd);
  // Every path, refused opens included, must end with the temporary back at TEMP_UNUSED.
  EXPECT_EQ(TEMP_UNUSED, temp.state);
  EXPECT_EQ(GetParam().left, listing(dir.path()));
  close(dirFd);
}

INSTANTIATE_TEST_SUITE_P(Table, IndexTempTest, ::testing::ValuesIn(kTempCases), CaseName());

}  // namespace
