// SPDX-License-Identifier: MIT
#include "epgindex/schedule_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "epgindex/schedule_file.h"
#include "gtest/gtest.h"
#include "testing/file_io.h"
#include "testing/run_program.h"
#include "testing/schedule_builder.h"
#include "testing/schedule_bytes.h"

namespace {

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// The indexes as they reach the sink; at the first delivery the sink can cut
// the schedule file, as another process would, relative to the start of the
// window being fed.
struct FileRun {
  ScheduleReader reader;
  IndexWriter writer;
  std::string files[2];
  std::string path;      // the schedule file, for the cut
  long long cutAt = -1;  // bytes kept past the window's start; -1: no cut
  int failWith = 0;      // the sink's answer to every delivery: a write failure
  char block[4096];
};

int capture(void* context, IndexFile file, const char* bytes, size_t length) {
  FileRun* run = static_cast<FileRun*>(context);
  if (run->cutAt >= 0) {
    off_t kept = static_cast<off_t>(run->reader.offset + run->cutAt);
    EXPECT_EQ(0, truncate(run->path.c_str(), kept)) << strerror(errno);
    run->cutAt = -1;
  }
  if (run->failWith != 0) return run->failWith;
  run->files[file].append(bytes, length);
  return 0;
}

// Feeds the file at path (or the descriptor fd) through windows of the given size.
int feed(FileRun* run, int fd, size_t windowSize) {
  startIndexWriter(&run->writer, capture, run);
  startScheduleReader(&run->reader, &run->writer);
  FileFeed fed = feedScheduleFile(fd, &run->reader, windowSize, run->block, sizeof run->block);
  EXPECT_EQ(0, fed.writeError);
  if (fed.readError == 0) {
    EXPECT_EQ(0, finishSchedule(&run->reader));
  }
  EXPECT_EQ(0, flushIndexes(&run->writer));
  return fed.readError;
}

// What the same bytes give fed from memory.
std::unique_ptr<FileRun> reference(const std::string& schedule) {
  std::unique_ptr<FileRun> run(new FileRun);
  startIndexWriter(&run->writer, capture, run.get());
  EXPECT_EQ(0, indexScheduleBytes(&run->reader, &run->writer, schedule.data(), schedule.size(), 0));
  return run;
}

// More event entries than the writer buffers, so that it delivers mid-file;
// no line feed at the end, so that the last line waits for the finish.
const std::string& bigSchedule() {
  static const std::string schedule = sizedSchedule(size_t{12} << 20, 11) + "C 9 Last\nc";
  return schedule;
}

TEST(ScheduleFile, MappedInWindowsOfAnySizeGivesWhatMemoryGives) {
  TempDir dir;
  const std::string path = dir.file("s");
  writeFile(path, bigSchedule());
  std::unique_ptr<FileRun> expected = reference(bigSchedule());
  ASSERT_GT(expected->files[EVENT_INDEX].size(), size_t{INDEX_BUFFER_SIZE});
  for (size_t window : {kPage, 3 * kPage, size_t{MAP_WINDOW_SIZE}}) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::unique_ptr<FileRun> run(new FileRun);
    EXPECT_EQ(0, feed(run.get(), fd, window)) << window;
    close(fd);
    EXPECT_EQ(expected->files[CHANNEL_INDEX], run->files[CHANNEL_INDEX]) << window;
    EXPECT_EQ(expected->files[EVENT_INDEX], run->files[EVENT_INDEX]) << window;
  }
}

// Mappings of the file at path that this process holds now.
int mappingsOf(const std::string& path) {
  std::string maps = readFile("/proc/self/maps");
  int count = 0;
  for (size_t at = maps.find(path); at != std::string::npos; at = maps.find(path, at + 1)) {
    size_t end = at + path.size();
    if (end == maps.size() || maps[end] == '\n') ++count;
  }
  return count;
}

// Each window is unmapped once fed, whether the reading ends, fails or stops:
// windows left behind would take memory, and on 32-bit CPUs address space,
// in proportion to the file.
TEST(ScheduleFile, NoWindowStaysMapped) {
  TempDir dir;
  const std::string path = dir.file("s");
  writeFile(path, bigSchedule());
  struct {
    int failWith;   // the sink's answer: the reading stops at the first delivery
    long long cut;  // bytes kept past a window's start at the first delivery; -1: no cut
  } runs[] = {{0, -1}, {ENOSPC, -1}, {0, 0}};
  for (const auto& r : runs) {
    writeFile(path, bigSchedule());
    std::unique_ptr<FileRun> run(new FileRun);
    run->path = path;
    run->failWith = r.failWith;
    run->cutAt = r.cut;
    startIndexWriter(&run->writer, capture, run.get());
    startScheduleReader(&run->reader, &run->writer);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    feedScheduleFile(fd, &run->reader, 4 * kPage, run->block, sizeof run->block);
    close(fd);
    EXPECT_EQ(0, mappingsOf(path)) << r.failWith << " " << r.cut;
  }
}

TEST(ScheduleFile, WhatCannotBeMappedIsRead) {
  // A pipe: its bytes are there before the reading starts.
  const std::string schedule = smallSchedule() + "C 2 Beta\nE 5 10 120\nT x\ne\nc";
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(static_cast<ssize_t>(schedule.size()), write(fds[1], schedule.data(), schedule.size()));
  close(fds[1]);
  std::unique_ptr<FileRun> run(new FileRun);
  EXPECT_EQ(0, feed(run.get(), fds[0], kPage));
  close(fds[0]);
  std::unique_ptr<FileRun> expected = reference(schedule);
  EXPECT_EQ(expected->files[CHANNEL_INDEX], run->files[CHANNEL_INDEX]);
  EXPECT_EQ(expected->files[EVENT_INDEX], run->files[EVENT_INDEX]);
}

TEST(ScheduleFile, AFailedWriteStopsTheReading) {
  TempDir dir;
  const std::string path = dir.file("s");
  writeFile(path, bigSchedule());
  for (size_t window : {kPage, size_t{MAP_WINDOW_SIZE}}) {
    std::unique_ptr<FileRun> run(new FileRun);
    run->failWith = ENOSPC;
    startIndexWriter(&run->writer, capture, run.get());
    startScheduleReader(&run->reader, &run->writer);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileFeed fed = feedScheduleFile(fd, &run->reader, window, run->block, sizeof run->block);
    close(fd);
    EXPECT_EQ(0, fed.readError) << window;
    EXPECT_EQ(ENOSPC, fed.writeError) << window;
    // The window in which the first delivery failed is the last one fed.
    EXPECT_LE(run->reader.offset, static_cast<int64_t>(bigSchedule().size() - window)) << window;
  }
}

// A file cut while a window of it is fed: pages of the window gone (a fault
// in the window), or only the rest of the window's last page (which then
// reads as zeros: the file's size tells).
TEST(ScheduleFile, AFileCutUnderTheWindowIsAReadError) {
  struct Cut {
    size_t window;
    long long kept;  // bytes kept past the window's start
  };
  const Cut cuts[] = {
      {kPage, 0}, {kPage, 1}, {4 * kPage, static_cast<long long>(kPage)}, {4 * kPage, 0}};
  TempDir dir;
  for (const Cut& cut : cuts) {
    std::unique_ptr<FileRun> run(new FileRun);
    run->path = dir.file("s");
    writeFile(run->path, bigSchedule());
    run->cutAt = cut.kept;
    int fd = open(run->path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(EIO, feed(run.get(), fd, cut.window)) << cut.window << " " << cut.kept;
    EXPECT_EQ(-1, run->cutAt) << "no cut made";
    close(fd);
  }
}

}  // namespace
