// SPDX-License-Identifier: MIT
// The lock file as one run sees it: made, held and removed, and left alone
// once it is another run's.
#include "epgindex/index_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/dir_listing.h"
#include "testing/file_io.h"
#include "testing/run_program.h"

namespace {

class IndexLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dirFd_ = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd_, 0);
    initRunFile(&lock_);
    // Made under a umask that would keep other users out: still 0644.
    mode_t saved = umask(077);
    LockResult result = acquireIndexLock(&lock_, dirFd_, "x.idxlock");
    umask(saved);
    ASSERT_EQ(LOCK_HELD, result.status) << result.error;
    EXPECT_EQ(UNDO_REMOVE_IF_OURS, lock_.undo);
  }
  void TearDown() override { close(dirFd_); }

  TempDir dir_;
  int dirFd_ = -1;
  RunFile lock_;
};

TEST_F(IndexLockTest, IsAFileEveryUserCanOpenAndGoesAtRelease) {
  EXPECT_EQ("x.idxlock: \n", listing(dir_.path()));
  struct stat info;
  ASSERT_EQ(0, stat(dir_.file("x.idxlock").c_str(), &info));
  EXPECT_EQ(0644u, info.st_mode & 07777);
  releaseIndexLock(&lock_);
  EXPECT_EQ(UNDO_NOTHING, lock_.undo);
  EXPECT_EQ("", listing(dir_.path()));
}

// A run that found the name free after this one removed its lock file made
// a new one: that file is not this run's to remove.
TEST_F(IndexLockTest, ReleaseLeavesAnotherRunsLockFile) {
  writeFile(dir_.file("other"), "another run's\n");
  ASSERT_EQ(0, rename(dir_.file("other").c_str(), dir_.file("x.idxlock").c_str()));
  releaseIndexLock(&lock_);
  EXPECT_EQ("x.idxlock: another run's\n\n", listing(dir_.path()));
}

}  // namespace
