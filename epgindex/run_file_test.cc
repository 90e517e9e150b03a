// SPDX-License-Identifier: MIT
// The lifecycles of a run's files, step by step on a scratch directory that
// holds an old index "x": what each end leaves at the name.
#include "epgindex/run_file.h"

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

// Writes through the descriptor in one write call; a short write fails the case here, with no
// retry.
void put(const RunFile* file, const std::string& bytes) {
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(file->fd, bytes.data(), bytes.size()));
}

void create(RunFile* file, int dirFd) {
  // createTemp opens with mode 0600 and then sets 0644; track marks it UNDO_REMOVE, installing the
  // signal handler on the first file.
  ASSERT_EQ(0, createTemp(file, dirFd, "x", EVENT_INDEX, 0644));
  EXPECT_EQ(UNDO_REMOVE, file->undo);
}

void writeAndClose(RunFile* file, int dirFd) {
  create(file, dirFd);
  put(file, "new\n");
  ASSERT_EQ(0, syncRunFile(file));
  ASSERT_EQ(0, closeRunFile(file));
  // closeRunFile keeps a temporary tracked while it is UNDO_REMOVE, so it is still removed if
  // nothing takes its name.
  EXPECT_EQ(UNDO_REMOVE, file->undo);
}

void rewrite(RunFile* file, int dirFd) {
  ASSERT_EQ(0, openOldIndex(file, dirFd, "x"));
  EXPECT_EQ(UNDO_NOTHING, file->undo);
  // The undo turns from UNDO_NOTHING to UNDO_EMPTY only here; a file merely opened stays
  // untracked.
  rewriteInPlace(file);
  EXPECT_EQ(UNDO_EMPTY, file->undo);
  // Two bytes over the four of "old\n" give "n\nd\n" until the file is cut at the offset.
  put(file, "n\n");  // shorter than what was there
}

struct FileCase {
  const char* name;
  void (*steps)(RunFile* file, int dirFd);
  const char* left;  // the directory's listing afterwards
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const FileCase kFileCases[] = {
    {"DiscardedWhileWritingIsRemoved",
     [](RunFile* t, int dirFd) {
       create(t, dirFd);
       put(t, "new\n");
       // The undo unlinks the temporary's name, then the descriptor is closed.
       discardRunFile(t);
     },
     "x: old\n\n"},
    {"DiscardedOnceClosedIsRemoved",
     [](RunFile* t, int dirFd) {
       writeAndClose(t, dirFd);
       discardRunFile(t);
     },
     "x: old\n\n"},
    {"RenamedOverTakesTheName",
     [](RunFile* t, int dirFd) {
       writeAndClose(t, dirFd);
       ASSERT_EQ(0, renameOver(t, "x"));
       discardRunFile(t);  // nothing left to undo
     },
     "x: new\n\n"},
    {"SwappedHoldsTheOldFileUntilDiscarded",
     [](RunFile* t, int dirFd) {
       writeAndClose(t, dirFd);
       // RENAME_EXCHANGE leaves the temporary still UNDO_REMOVE, and its name now leads to the old
       // file.
       ASSERT_EQ(0, swapNames(t, "x"));
       EXPECT_EQ("old\n",
                 readFile(std::string("/proc/self/fd/") + std::to_string(dirFd) + "/" + t->name));
       discardRunFile(t);
     },
     "x: new\n\n"},
    {"RewrittenInPlaceEndsAtWhatWasWritten",
     [](RunFile* t, int dirFd) {
       rewrite(t, dirFd);
       // With UNDO_EMPTY, syncRunFile first truncates at the offset, 2, so "x" holds "n\n".
       ASSERT_EQ(0, syncRunFile(t));
       // The undo is not UNDO_REMOVE, so closing takes the file off the list and it is whole.
       ASSERT_EQ(0, closeRunFile(t));
       discardRunFile(t);  // whole once closed
     },
     "x: n\n\n"},
    {"RewriteInPlaceDiscardedIsEmptied",
     [](RunFile* t, int dirFd) {
       rewrite(t, dirFd);
       // Still UNDO_EMPTY: undo truncates "x" to zero bytes.
       discardRunFile(t);
     },
     "x: \n"},
    {"OpenedInPlaceButNotRewrittenIsKept",
     [](RunFile* t, int dirFd) {
       ASSERT_EQ(0, openOldIndex(t, dirFd, "x"));
       discardRunFile(t);
     },
     "x: old\n\n"},
    {"InPlaceRefusesAFileWithASecondName",
     [](RunFile* t, int dirFd) {
       ASSERT_EQ(0, linkat(dirFd, "x", dirFd, "y", 0));
       // fstatat counts two links before anything is opened, so EPERM comes back and fd keeps the
       // -1 from initRunFile.
       EXPECT_EQ(EPERM, openOldIndex(t, dirFd, "x"));
       EXPECT_EQ(-1, t->fd);
     },
     "x: old\n\ny: old\n\n"},
    {"InPlaceRefusesALink",
     [](RunFile* t, int dirFd) {
       ASSERT_EQ(0, renameat(dirFd, "x", dirFd, "y"));
       ASSERT_EQ(0, symlinkat("y", dirFd, "x"));
       // fstatat, not following links, sees a symbolic link rather than a regular file, so nothing
       // is opened.
       EXPECT_NE(0, openOldIndex(t, dirFd, "x"));
       EXPECT_EQ(-1, t->fd);
     },
     "x -> y\ny: old\n\n"},
};

class RunFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(RunFileTest, LeavesWhatItsEndAsksFor) {
  TempDir dir;
  writeFile(dir.file("x"), "old\n");
  int dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  RunFile file;
  initRunFile(&file);
  GetParam().steps(&file, dirFd);
  // Every case, refused opens included, must finish with nothing left to undo.
  EXPECT_EQ(UNDO_NOTHING, file.undo);
  EXPECT_EQ(GetParam().left, listing(dir.path()));
  close(dirFd);
}

INSTANTIATE_TEST_SUITE_P(Table, RunFileTest, ::testing::ValuesIn(kFileCases), CaseName());

}  // namespace
