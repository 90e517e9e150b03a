// SPDX-License-Identifier: MIT
#include "inputs/file_size.h"

#include <stdint.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/file_io.h"
#include "testing/run_program.h"

namespace {

// Each case here makes stat fail: a missing name, a path through a missing directory, or a null
// path all give -1, so fileExists is false.
TEST(FileSize, WhatStatSees) {
  TempDir dir;
  EXPECT_EQ(-1, fileSize(dir.file("absent").c_str()));
  EXPECT_FALSE(fileExists(dir.file("absent").c_str()));
  EXPECT_EQ(-1, fileSize(dir.file("absent/below").c_str()));
  EXPECT_EQ(-1, fileSize(nullptr));
  EXPECT_FALSE(fileExists(nullptr));

  // An empty file measures 0 rather than -1, so it still counts as existing.
  writeFile(dir.file("empty"), "");
  EXPECT_EQ(0, fileSize(dir.file("empty").c_str()));
  EXPECT_TRUE(fileExists(dir.file("empty").c_str()));
  writeFile(dir.file("five"), "12345");
  EXPECT_EQ(5, fileSize(dir.file("five").c_str()));
  EXPECT_TRUE(fileExists(dir.path().c_str())) << "a directory counts";

  // The link itself is present, but stat follows it to a missing target, so the dangling link
  // reports -1.
  ASSERT_EQ(0, symlink("absent", dir.file("dangling").c_str()));
  EXPECT_FALSE(fileExists(dir.file("dangling").c_str())) << "stat follows the link";
}

TEST(FileSize, HugeFilesAnswerTheLargest32BitSize) {
  TempDir dir;
  std::string path = dir.file("huge");
  writeFile(path, "");
  // INT32_MAX passes through unchanged, and 2^32 + 5 shows the size is clamped rather than wrapped
  // to 5.
  struct Size {
    off_t bytes;
    int32_t answer;
  } sizes[] = {{INT32_MAX, INT32_MAX},
               {off_t{INT32_MAX} + 1, INT32_MAX},
               {off_t{1} << 32, INT32_MAX},
               {(off_t{1} << 32) + 5, INT32_MAX}};
  // Truncate grows the file sparsely; where such sizes are refused, the test skips rather than
  // fails.
  for (const Size& s : sizes) {
    // Sparse files: no data is written.
    if (truncate(path.c_str(), s.bytes) != 0) GTEST_SKIP() << "no large files here";
    EXPECT_EQ(s.answer, fileSize(path.c_str())) << s.bytes;
  }
}

}  // namespace
