// SPDX-License-Identifier: MIT
// epgindex end to end where receivers break things: links and FIFOs at the
// index names, signals and kills at any moment, readers and a second run at
// work meanwhile, a full file system. Each index name must always hold a
// whole old or a whole new index.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/case_name.h"
#include "testing/dir_listing.h"
#ifdef QUARN_FAULT_SHIM
#include "testing/fault_injection.h"
#endif
#include "testing/file_io.h"
#include "testing/lock_wait.h"
#include "testing/run_program.h"
#include "testing/schedule_builder.h"

namespace {

const std::string kProgram = QUARN_EPGINDEX_BIN;
const std::string kChannels = smallChannelIndex();
const std::string kEvents = smallEventIndex();

void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(0, symlink(target.c_str(), path.c_str())) << path;
}

void makeHardLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(0, link(target.c_str(), path.c_str())) << path;
}

bool isRegularWithOneLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

long long monotonicMicros() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void sleepMicros(long long micros) {
  struct timespec pause = {static_cast<time_t>(micros / 1000000),
                           static_cast<long>(micros % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The names in a directory that look like temporaries or the lock file,
// sorted, one to a line.
std::string leftovers(const std::string& dir) {
  std::string found;
  for (const std::string& name : entryNames(dir)) {
    if (name.find(".tmp") != std::string::npos || name.find(".idxlock") != std::string::npos) {
      found += name + "\n";
    }
  }
  return found;
}

// The indexes that a whole run gives for a schedule, made in a directory of
// their own.
struct IndexPair {
  std::string channels, events;
  bool operator==(const IndexPair& other) const {
    return channels == other.channels && events == other.events;
  }
};

IndexPair indexesOf(const std::string& schedule) {
  TempDir dir;
  const std::string path = dir.file("s");
  writeFile(path, schedule);
  RunResult result = runProgram(kProgram, {path});
  EXPECT_EQ(0, result.status) << result.err;
  return {readFile(path + ".idxc"), readFile(path + ".idxe")};
}

IndexPair indexesAt(const std::string& path) {
  return {readFile(path + ".idxc"), readFile(path + ".idxe")};
}

// --- links and FIFOs at the index names ----------------------------------------

struct LinkCase {
  const char* name;
  // Lays out dir (holding week.txt) and elsewhere (another directory); returns
  // the file, if any, whose content must stay as it was.
  std::string (*prepare)(const std::string& dir, const std::string& elsewhere);
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

std::string victimIn(const std::string& elsewhere) {
  const std::string victim = elsewhere + "/victim";
  writeFile(victim, "precious\n");
  return victim;
}

const LinkCase kLinks[] = {
    {"ChannelIndexLinksToTheSchedule",
     [](const std::string& dir, const std::string&) {
       makeLink("week.txt", dir + "/week.txt.idxc");
       return dir + "/week.txt";
     }},
    {"ChannelIndexIsAHardLinkOfTheSchedule",
     [](const std::string& dir, const std::string&) {
       makeHardLink(dir + "/week.txt", dir + "/week.txt.idxc");
       return dir + "/week.txt";
     }},
    {"EventIndexLinksToTheSchedule",
     [](const std::string& dir, const std::string&) {
       makeLink(dir + "/week.txt", dir + "/week.txt.idxe");
       return dir + "/week.txt";
     }},
    {"EventIndexIsAHardLinkOfTheSchedule",
     [](const std::string& dir, const std::string&) {
       makeHardLink(dir + "/week.txt", dir + "/week.txt.idxe");
       return dir + "/week.txt";
     }},
    {"ChannelIndexLinksToAFileElsewhere",
     [](const std::string& dir, const std::string& elsewhere) {
       std::string victim = victimIn(elsewhere);
       makeLink(victim, dir + "/week.txt.idxc");
       return victim;
     }},
    {"EventIndexIsAHardLinkOfAFileElsewhere",
     [](const std::string& dir, const std::string& elsewhere) {
       std::string victim = victimIn(elsewhere);
       makeHardLink(victim, dir + "/week.txt.idxe");
       return victim;
     }},
    {"BothIndexesLinkToTheSameFileElsewhere",
     [](const std::string& dir, const std::string& elsewhere) {
       std::string victim = victimIn(elsewhere);
       makeLink(victim, dir + "/week.txt.idxc");
       makeLink(victim, dir + "/week.txt.idxe");
       return victim;
     }},
    {"DanglingLinks",
     [](const std::string& dir, const std::string& elsewhere) {
       makeLink(elsewhere + "/missing/file", dir + "/week.txt.idxc");
       makeLink(elsewhere + "/gone", dir + "/week.txt.idxe");
       return std::string();
     }},
    {"LinkToAFullDevice",
     [](const std::string& dir, const std::string&) {
       makeLink("/dev/full", dir + "/week.txt.idxe");
       return std::string();
     }},
    {"LinkToADirectory",
     [](const std::string& dir, const std::string& elsewhere) {
       makeLink(elsewhere, dir + "/week.txt.idxc");
       return std::string();
     }},
    {"FifoAtTheLockName",
     [](const std::string& dir, const std::string&) {
       EXPECT_EQ(0, mkfifo((dir + "/week.txt.idxlock").c_str(), 0644));
       return std::string();
     }},
    {"LockNameLinksToAFileElsewhere",
     [](const std::string& dir, const std::string& elsewhere) {
       std::string victim = victimIn(elsewhere);
       makeLink(victim, dir + "/week.txt.idxlock");
       return victim;
     }},
    {"FifosAtBothNames",
     [](const std::string& dir, const std::string&) {
       EXPECT_EQ(0, mkfifo((dir + "/week.txt.idxc").c_str(), 0644));
       EXPECT_EQ(0, mkfifo((dir + "/week.txt.idxe").c_str(), 0644));
       return std::string();
     }},
};

class EpgindexLinkTest : public ::testing::TestWithParam<LinkCase> {};

// The thing at the name is replaced by a regular file of its own; what a
// link pointed at is neither opened for writing nor changed.
TEST_P(EpgindexLinkTest, ReplacesTheLinkAndLeavesItsTarget) {
  TempDir dir, elsewhere;
  const std::string path = dir.file("week.txt");
  writeFile(path, smallSchedule());
  const std::string kept = GetParam().prepare(dir.path(), elsewhere.path());
  const std::string keptBefore = kept.empty() ? "" : readFile(kept);
  const std::string elsewhereBefore = listing(elsewhere.path());

  RunResult result = runProgram(kProgram, {path});
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  EXPECT_TRUE(isRegularWithOneLink(path + ".idxc"));
  EXPECT_TRUE(isRegularWithOneLink(path + ".idxe"));
  EXPECT_EQ(kChannels, readFile(path + ".idxc"));
  EXPECT_EQ(kEvents, readFile(path + ".idxe"));
  if (!kept.empty()) {
    EXPECT_EQ(keptBefore, readFile(kept));
  }
  EXPECT_EQ(smallSchedule(), readFile(path));
  EXPECT_EQ(elsewhereBefore, listing(elsewhere.path()));
  EXPECT_EQ("", leftovers(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, EpgindexLinkTest, ::testing::ValuesIn(kLinks), CaseName());

// --- what the new files look like ------------------------------------------------

TEST(EpgindexPublish, AReplacedIndexKeepsItsPermissionBitsAndANewOneFollowsTheUmask) {
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, smallSchedule());
  writeFile(path + ".idxc", "old\n");
  ASSERT_EQ(0, chmod((path + ".idxc").c_str(), 0604));
  mode_t saved = umask(027);
  RunResult result = runProgram(kProgram, {path});
  umask(saved);
  ASSERT_EQ(0, result.status) << result.err;
  struct stat channels, events;
  ASSERT_EQ(0, stat((path + ".idxc").c_str(), &channels));
  ASSERT_EQ(0, stat((path + ".idxe").c_str(), &events));
  EXPECT_EQ(0604u, channels.st_mode & 07777);
  EXPECT_EQ(0640u, events.st_mode & 07777);
}

// Bits of a file that someone else put at the name are not taken over: that
// would let them keep this user's index writable to all.
TEST(EpgindexPublish, DoesNotTakeOverTheBitsOfAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, smallSchedule());
  writeFile(path + ".idxe", "planted\n");
  ASSERT_EQ(0, chmod((path + ".idxe").c_str(), 0666));
  ASSERT_EQ(0, chown((path + ".idxe").c_str(), 65534, 65534));
  mode_t saved = umask(022);
  RunResult result = runProgram(kProgram, {path});
  umask(saved);
  ASSERT_EQ(0, result.status) << result.err;
  struct stat events;
  ASSERT_EQ(0, stat((path + ".idxe").c_str(), &events));
  EXPECT_EQ(0644u, events.st_mode & 07777);
  EXPECT_EQ(0u, events.st_uid);
  EXPECT_EQ(kEvents, readFile(path + ".idxe"));
}

// Names too long to take the temporaries' endings still work: the
// temporaries and the lock then take a stem made from the name.
TEST(EpgindexPublish, IndexesASchedulewithTheLongestNameThatTakesTheSuffixes) {
  TempDir dir;
  const std::string name(250, 'w');  // ".idxc" brings it to 255 bytes
  const std::string path = dir.file(name);
  writeFile(path, smallSchedule());
  writeFile(path + ".idxe", "old events\n");
  RunResult result = runProgram(kProgram, {path});
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(kChannels, readFile(path + ".idxc"));
  EXPECT_EQ(kEvents, readFile(path + ".idxe"));
  EXPECT_EQ("", leftovers(dir.path()));
}

TEST(EpgindexPublish, RemovesWhatAKilledRunLeftAndNothingElse) {
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, smallSchedule());
  const char* const stale[] = {"week.txt.idxc.tmp0123abcd", "week.txt.idxe.tmpffffffff",
                               "week.txt.idxlock"};
  const char* const others[] = {
      "week.txt.idxc.tmp0123abc",    // seven digits
      "week.txt.idxc.tmp0123abcd0",  // nine
      "week.txt.idxc.tmp0123abcdX",  // more after the digits
      "week.txt.idxc.tmp0123ABCD",   // not the digits a run writes
      "week.txt.idxx.tmp0123abcd",   // no index's suffix
      "other.txt.idxc.tmp0123abcd",  // another schedule's
      "xweek.txt.idxc.tmp0123abcd",
  };
  for (const char* name : stale) writeFile(dir.file(name), "stale\n");
  for (const char* name : others) writeFile(dir.file(name), "keep\n");
  RunResult result = runProgram(kProgram, {path});
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_EQ(leftovers(dir.path()), "other.txt.idxc.tmp0123abcd\n"
                                   "week.txt.idxc.tmp0123ABCD\n"
                                   "week.txt.idxc.tmp0123abc\n"
                                   "week.txt.idxc.tmp0123abcd0\n"
                                   "week.txt.idxc.tmp0123abcdX\n"
                                   "week.txt.idxx.tmp0123abcd\n"
                                   "xweek.txt.idxc.tmp0123abcd\n");
  for (const char* name : others) EXPECT_EQ("keep\n", readFile(dir.file(name))) << name;
  EXPECT_EQ(kChannels, readFile(path + ".idxc"));
  EXPECT_EQ(kEvents, readFile(path + ".idxe"));
}

// --- signals ---------------------------------------------------------------------

// A run held in the middle of its work: the schedule is a FIFO that this
// test writes part of and keeps open.
class HeldRun {
 public:
  enum Mode { BY_RENAME, IN_PLACE };  // how the run is to write the indexes

  HeldRun(const TempDir& dir, Mode mode, const RunOptions& options = RunOptions())
      : path_(dir.file("week.txt")) {
    EXPECT_EQ(0, mkfifo(path_.c_str(), 0644));
    pid_ = startProgram(kProgram, {path_}, capture_.path(), options);
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the program to open it
    const std::string head = "C 1 Alpha\nE 1 100 600\nT News\n";
    EXPECT_EQ(static_cast<ssize_t>(head.size()), write(fd_, head.data(), head.size()));
    // The temporaries exist once the program has read past its lock; in
    // place, the program holds the channel index's own lock, and has marked
    // both indexes for emptying once it waits for more of the schedule.
    if (mode == BY_RENAME) {
      for (int i = 0; i < 20000 && temporaries(dir) < 2; ++i) sleepMicros(500);
      EXPECT_EQ(2, temporaries(dir)) << listing(dir.path());
    } else {
      for (int i = 0; i < 20000 && !(channelIndexHeld(dir) && waitsToReadPipe(pid_)); ++i) {
        sleepMicros(500);
      }
      EXPECT_TRUE(channelIndexHeld(dir));
      EXPECT_TRUE(waitsToReadPipe(pid_));
    }
  }
  ~HeldRun() {
    if (fd_ >= 0) close(fd_);
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  int pid() const { return pid_; }
  const TempDir& capture() const { return capture_; }
  void finish() {
    close(fd_);
    fd_ = -1;
  }

 private:
  // Whether another process holds an flock on the channel index.
  static bool channelIndexHeld(const TempDir& dir) {
    int fd = open(dir.file("week.txt.idxc").c_str(), O_RDONLY | O_CLOEXEC);
    bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) close(fd);
    return locked;
  }

  static int temporaries(const TempDir& dir) {
    std::string found = leftovers(dir.path());
    int count = 0;
    for (size_t at = found.find(".tmp"); at != std::string::npos; at = found.find(".tmp", at + 1)) {
      ++count;
    }
    return count;
  }

  std::string path_;
  TempDir capture_;
  int pid_ = -1;
  int fd_ = -1;
};

class EpgindexSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(EpgindexSignalTest, RemovesItsTemporariesAndEndsByTheSignal) {
  TempDir dir;
  writeOldIndexes(dir.file("week.txt"));
  HeldRun run(dir, HeldRun::BY_RENAME);
  ASSERT_EQ(0, kill(run.pid(), GetParam()));
  int signal = 0;
  EXPECT_EQ(-1, waitForProgram(run.pid(), &signal));
  EXPECT_EQ(GetParam(), signal);
  EXPECT_EQ("", readFile(run.capture().file("err")));
  EXPECT_EQ("week.txt |\nweek.txt.idxc: old channels\n\nweek.txt.idxe: old events\n\n",
            listing(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Signals, EpgindexSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM  ? "Term"
                                              : info.param == SIGINT ? "Int"
                                                                     : "Hup");
                         });

#ifdef QUARN_FAULT_SHIM
// Rewritten in place (no file can be made in the directory), the old indexes
// are emptied by the signal: half of a new index must not pass for a whole one.
TEST_P(EpgindexSignalTest, EmptiesIndexesRewrittenInPlace) {
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeOldIndexes(path);
  HeldRun run(dir, HeldRun::IN_PLACE, withFaults(noNewFilesBeside(path)));
  ASSERT_EQ(0, kill(run.pid(), GetParam()));
  int signal = 0;
  EXPECT_EQ(-1, waitForProgram(run.pid(), &signal));
  EXPECT_EQ(GetParam(), signal);
  EXPECT_EQ("week.txt |\nweek.txt.idxc: \nweek.txt.idxe: \n", listing(dir.path()));
}

// Rewritten in place, both indexes are whole once synced: a signal that comes
// as the first is closed must not empty the second alone, which would leave
// the channel index pointing into an empty event index.
TEST(EpgindexPublish, ASignalBetweenTheClosesInPlaceLeavesAWholePair) {
  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, smallSchedule());
  writeOldIndexes(path);
  Faults faults = noNewFilesBeside(path);
  faults.signalOnClose = path + ".idxc";
  TempDir capture;
  int pid = startProgram(kProgram, {path}, capture.path(), withFaults(faults));
  ASSERT_GT(pid, 0);
  int signal = 0;
  EXPECT_EQ(-1, waitForProgram(pid, &signal));
  EXPECT_EQ(SIGTERM, signal);
  EXPECT_EQ(kChannels, readFile(path + ".idxc"));
  EXPECT_EQ(kEvents, readFile(path + ".idxe"));
}
#endif

// A run held in the middle of its work, and a second run on the same
// schedule, started meanwhile and seen waiting for the lock.
struct TwoRuns {
  static int startSecond(const TempDir& dir, const TempDir& capture) {
    int pid = startProgram(kProgram, {dir.file("week.txt")}, capture.path());
    EXPECT_TRUE(awaitLockWait(pid, dir.file("week.txt.idxlock"))) << "the second run did not wait";
    return pid;
  }

  TempDir dir;
  HeldRun first{dir, HeldRun::BY_RENAME};
  const std::string firstRunsFiles = leftovers(dir.path());
  TempDir capture;  // what the second run says
  const int second = startSecond(dir, capture);
};

// A second run on the same names waits for the first; while it waits, the
// first one's files are safe from its clean-up.
TEST(EpgindexPublish, ASecondRunWaitsForTheFirst) {
  TwoRuns runs;
  int status = 0;
  EXPECT_EQ(0, waitpid(runs.second, &status, WNOHANG)) << "the second run did not wait";
  // Past the lock, the second run would have removed the first one's
  // temporaries as stale, or added its own; reading the same FIFO, it would
  // not have ended either.
  EXPECT_EQ(runs.firstRunsFiles, leftovers(runs.dir.path())) << "the second run did not wait";
  runs.first.finish();
  EXPECT_EQ(0, waitForProgram(runs.first.pid()));
  EXPECT_EQ(0, waitForProgram(runs.second));
  EXPECT_EQ("", readFile(runs.capture.file("err")));
  EXPECT_EQ("", leftovers(runs.dir.path()));
}

// A run ended while it waits for its turn has nothing to undo: the first
// run's temporaries and lock file are not its own.
TEST(EpgindexPublish, ARunEndedWhileWaitingLeavesTheFirstRunsFiles) {
  TwoRuns runs;
  ASSERT_EQ(0, kill(runs.second, SIGTERM));
  int signal = 0;
  EXPECT_EQ(-1, waitForProgram(runs.second, &signal));
  EXPECT_EQ(SIGTERM, signal);
  EXPECT_EQ("", readFile(runs.capture.file("err")));
  EXPECT_EQ(runs.firstRunsFiles, leftovers(runs.dir.path()));
  runs.first.finish();
  EXPECT_EQ(0, waitForProgram(runs.first.pid()));
  EXPECT_EQ("", leftovers(runs.dir.path()));
}

// A schedule removed while the run waited for its turn is not indexed.
TEST(EpgindexPublish, AScheduleRemovedWhileWaitingIsNotIndexed) {
  TwoRuns runs;
  const std::string path = runs.dir.file("week.txt");
  ASSERT_EQ(0, unlink(path.c_str()));
  runs.first.finish();
  EXPECT_EQ(0, waitForProgram(runs.first.pid()));
  EXPECT_EQ(1, waitForProgram(runs.second));
  EXPECT_EQ("ouverture fichier " + path + " impossible\n", readFile(runs.capture.file("err")));
  // The first run's indexes, of a schedule without a complete entry.
  EXPECT_EQ("week.txt.idxc: \nweek.txt.idxe: \n", listing(runs.dir.path()));
}

// Past a file size limit the run fails like on a full disk, instead of
// being ended by SIGXFSZ with its temporaries left behind.
TEST(EpgindexPublish, AFileSizeLimitIsAWriteError) {
  TempDir dir, capture;
  const std::string path = dir.file("week.txt");
  writeFile(path, sizedSchedule(size_t{256} << 10, 8));
  writeOldIndexes(path);
  const std::string before = listing(dir.path());
  struct rlimit saved, limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  limit = saved;
  limit.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  int pid = startProgram(kProgram, {path}, capture.path());  // inherits the limit
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  int signal = 0;
  EXPECT_EQ(1, waitForProgram(pid, &signal)) << "signal " << signal;
  EXPECT_EQ("epgindex: write error on " + path + ".idxe: File too large\n",
            readFile(capture.file("err")));
  EXPECT_EQ(before, listing(dir.path()));
}

// A lock file of another user that a run holds is waited on like any other:
// runs of root and of the add-on's user must not interleave either.
TEST(EpgindexPublish, WaitsForALockHeldByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  TempDir dir, capture;
  const std::string path = dir.file("week.txt");
  writeFile(path, smallSchedule());
  writeFile(path + ".idxlock", "");
  ASSERT_EQ(0, chmod((path + ".idxlock").c_str(), 0644));
  ASSERT_EQ(0, chown((path + ".idxlock").c_str(), 65534, 65534));
  int held = open((path + ".idxlock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  int pid = startProgram(kProgram, {path}, capture.path());
  EXPECT_TRUE(awaitLockWait(pid, path + ".idxlock")) << "the run did not wait";
  EXPECT_FALSE(present(path + ".idxc"));
  close(held);
  EXPECT_EQ(0, waitForProgram(pid));
  EXPECT_EQ("", readFile(capture.file("err")));
  EXPECT_EQ(kChannels, readFile(path + ".idxc"));
  EXPECT_EQ("", leftovers(dir.path()));
}

// A file at the lock name that this user cannot read was made by no run:
// every lock file is readable to all. It is removed, and the run takes its
// turn. Only a user other than root meets it, so the run is the nobody user's.
TEST(EpgindexPublish, RemovesAFileAtTheLockNameThatItCannotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  const int nobody = 65534;
  TempDir dir;
  ASSERT_EQ(0, chown(dir.path().c_str(), nobody, nobody));
  const std::string path = dir.file("week.txt");
  writeFile(path, smallSchedule());
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  writeFile(path + ".idxlock", "root's\n");
  ASSERT_EQ(0, chmod((path + ".idxlock").c_str(), 0600));
  RunOptions asNobody;
  asNobody.user = nobody;
  RunResult result = runProgram(kProgram, {path}, asNobody);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(kChannels, readFile(path + ".idxc"));
  EXPECT_EQ(kEvents, readFile(path + ".idxe"));
  EXPECT_EQ("", leftovers(dir.path()));
}

// --- crashes at any moment ----------------------------------------------------------

// QUARN_CRASH_MEGABYTES and QUARN_CRASH_KILLS make the test longer
// (scripts/crash-test.sh); by default it takes a few seconds.
long setting(const char* name, long fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? strtol(value, nullptr, 10) : fallback;
}

TEST(EpgindexCrash, KilledAtAnyMomentLeavesAWholeOldOrNewIndex) {
  const size_t bytes = static_cast<size_t>(setting("QUARN_CRASH_MEGABYTES", 24)) << 20;
  const long kills = setting("QUARN_CRASH_KILLS", 45);
  const std::string schedule = sizedSchedule(bytes, 1);
  const IndexPair fresh = indexesOf(schedule);
  const IndexPair old = indexesOf(sizedSchedule(bytes / 4, 2));
  ASSERT_NE(fresh.channels, old.channels);

  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, schedule);
  auto putOld = [&] {
    writeFile(path + ".idxc", old.channels);
    writeFile(path + ".idxe", old.events);
  };
  // How long a whole run takes here, so that kills spread over all of it.
  putOld();
  long long began = monotonicMicros();
  ASSERT_EQ(0, runProgram(kProgram, {path}).status);
  const long long runMicros = monotonicMicros() - began;

  const int signals[] = {SIGKILL, SIGTERM, SIGINT};
  // A sanitizer's leak check at exit, cut short by a kill, would say so on
  // standard error; leaks are the other tests' business.
  RunOptions killable;
  killable.environment.push_back(sanitizerOptions("detect_leaks=0"));
  int oldPairs = 0, newPairs = 0, halfway = 0, finished = 0;
  for (long k = 0; k < kills; ++k) {
    putOld();
    const std::string before = leftovers(dir.path());
    const int sig = signals[k % 3];
    TempDir capture;
    int pid = startProgram(kProgram, {path}, capture.path(), killable);
    sleepMicros(runMicros * (k / 3) * 3 / kills * 11 / 10);
    kill(pid, sig);
    int signal = 0;
    int status = waitForProgram(pid, &signal);
    if (status == 0) ++finished;
    const IndexPair now = indexesAt(path);
    const bool channelsOld = now.channels == old.channels;
    const bool channelsNew = now.channels == fresh.channels;
    const bool eventsOld = now.events == old.events;
    const bool eventsNew = now.events == fresh.events;
    ASSERT_TRUE(channelsOld || channelsNew) << "kill " << k << " after " << status << "/" << signal;
    ASSERT_TRUE(eventsOld || eventsNew) << "kill " << k;
    // The event index is renamed first: a new channel index never points
    // into an old event index.
    ASSERT_FALSE(channelsNew && eventsOld) << "kill " << k;
    if (channelsOld && eventsOld) ++oldPairs;
    if (channelsNew && eventsNew) ++newPairs;
    if (channelsOld && eventsNew) ++halfway;
    if (sig != SIGKILL) {
      // Only what an earlier SIGKILL left may still be there.
      const std::string after = leftovers(dir.path());
      for (size_t start = 0; start < after.size();) {
        size_t end = after.find('\n', start) + 1;
        EXPECT_NE(std::string::npos, before.find(after.substr(start, end - start)))
            << "kill " << k << " by " << sig << " left " << after;
        start = end;
      }
    }
    EXPECT_EQ("", readFile(capture.file("err"))) << "kill " << k;
  }
  // What killed runs left is gone after the next whole run.
  putOld();
  ASSERT_EQ(0, runProgram(kProgram, {path}).status);
  EXPECT_EQ(fresh, indexesAt(path));
  EXPECT_EQ("", leftovers(dir.path()));
  printf("%ld kills over %lld us: %d old pairs, %d new pairs, %d between the renames, "
         "%d runs finished first\n",
         kills, runMicros, oldPairs, newPairs, halfway, finished);
  RecordProperty("old_pairs", oldPairs);
  RecordProperty("new_pairs", newPairs);
}

// --- a schedule that shrinks during the run --------------------------------------

// Another process truncates the schedule in place at moments spread over a
// run, to a length in the first mapped window, in a later one, or to nothing.
// The run indexes the whole file, or the shorter file when the cut came
// before the reading reached it; or it stops with a read error and keeps the
// old indexes. It never dies of the fault that the lost pages raise.
TEST(EpgindexShrink, ATruncatedScheduleIsIndexedWholeOrIsAReadError) {
  const size_t bytes = size_t{24} << 20;
  const std::string schedule = sizedSchedule(bytes, 8);
  // On a page boundary, in the middle of a page, and nothing left.
  const size_t cuts[] = {size_t{1} << 20, bytes / 2 + 1234, 0};
  const IndexPair whole = indexesOf(schedule);
  std::vector<IndexPair> shorter;
  for (size_t cut : cuts) shorter.push_back(indexesOf(schedule.substr(0, cut)));
  const IndexPair old = {"old channels\n", "old events\n"};

  TempDir dir;
  const std::string path = dir.file("week.txt");
  writeFile(path, schedule);
  long long began = monotonicMicros();
  ASSERT_EQ(0, runProgram(kProgram, {path}).status);
  const long long runMicros = monotonicMicros() - began;
  const std::string readError = "epgindex: read error on " + path + ": Input/output error\n";

  const long moments = setting("QUARN_SHRINK_MOMENTS", 45);
  int wholeRuns = 0, shorterRuns = 0, readErrors = 0;
  for (long k = 0; k < moments; ++k) {
    const size_t c = static_cast<size_t>(k) % 3;
    writeFile(path, schedule);
    writeFile(path + ".idxc", old.channels);
    writeFile(path + ".idxe", old.events);
    TempDir capture;
    int pid = startProgram(kProgram, {path}, capture.path());
    sleepMicros(runMicros * (k / 3) * 3 / moments * 11 / 10);
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(cuts[c]))) << strerror(errno);
    int signal = 0;
    const int status = waitForProgram(pid, &signal);
    const std::string err = readFile(capture.file("err"));
    const IndexPair now = indexesAt(path);
    ASSERT_EQ(0, signal) << "moment " << k << ": ended by signal " << signal;
    if (status == 0) {
      EXPECT_EQ("", err) << "moment " << k;
      if (now == whole) {
        ++wholeRuns;
      } else {
        EXPECT_TRUE(now == shorter[c]) << "moment " << k << ", cut at " << cuts[c];
        ++shorterRuns;
      }
    } else {
      EXPECT_EQ(1, status) << "moment " << k;
      EXPECT_EQ(readError, err) << "moment " << k;
      EXPECT_TRUE(now == old) << "moment " << k;
      ++readErrors;
    }
    EXPECT_EQ("", leftovers(dir.path())) << "moment " << k;
  }
  printf("%ld cuts over %lld us: %d runs indexed the whole file, %d the shorter file, "
         "%d read errors\n",
         moments, runMicros, wholeRuns, shorterRuns, readErrors);
  RecordProperty("read_errors", readErrors);
}

// --- readers and concurrent runs ----------------------------------------------------------

// Replaces the schedule as the add-on does: a new file renamed over the name.
void replaceSchedule(const std::string& path, const std::string& bytes) {
  writeFile(path + ".new", bytes);
  ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
}

TEST(EpgindexReaders, SeeOnlyWholeIndexesWhileRunsRebuildThem) {
  const std::string a = sizedSchedule(size_t{3} << 20, 3);
  const std::string b = sizedSchedule(size_t{2} << 20, 4);
  const IndexPair pairA = indexesOf(a), pairB = indexesOf(b);
  TempDir dir;
  const std::string path = dir.file("week.txt");
  replaceSchedule(path, a);
  ASSERT_EQ(0, runProgram(kProgram, {path}).status);

  std::atomic<bool> done(false);
  std::atomic<long> reads(0), torn(0);
  std::thread reader([&] {
    while (!done) {
      std::string channels = readFile(path + ".idxc");
      std::string events = readFile(path + ".idxe");
      if (channels != pairA.channels && channels != pairB.channels) ++torn;
      if (events != pairA.events && events != pairB.events) ++torn;
      ++reads;
    }
  });
  for (int run = 0; run < 16; ++run) {
    replaceSchedule(path, run % 2 == 0 ? b : a);
    EXPECT_EQ(0, runProgram(kProgram, {path}).status);
  }
  done = true;
  reader.join();
  EXPECT_EQ(0, torn.load()) << "of " << reads.load() << " reads";
  EXPECT_GT(reads.load(), 16);
  EXPECT_EQ(pairA, indexesAt(path));
}

// Two runs at once, the schedule renamed over between their starts: the pair
// on disk comes from one run, and it describes the schedule the name holds.
TEST(EpgindexConcurrency, TwoRunsLeaveThePairOfTheNewSchedule) {
  const std::string a = sizedSchedule(size_t{4} << 20, 5);
  const std::string b = sizedSchedule(size_t{4} << 20, 6);
  const IndexPair pairB = indexesOf(b);
  for (int round = 0; round < 8; ++round) {
    TempDir dir, captureFirst, captureSecond;
    const std::string path = dir.file("week.txt");
    replaceSchedule(path, a);
    int first = startProgram(kProgram, {path}, captureFirst.path());
    sleepMicros(round * 1500);
    replaceSchedule(path, b);
    int second = startProgram(kProgram, {path}, captureSecond.path());
    EXPECT_EQ(0, waitForProgram(first)) << readFile(captureFirst.file("err"));
    EXPECT_EQ(0, waitForProgram(second)) << readFile(captureSecond.file("err"));
    EXPECT_TRUE(pairB == indexesAt(path)) << "round " << round;
    EXPECT_EQ("", leftovers(dir.path())) << "round " << round;
  }
}

// --- a full file system -------------------------------------------------------------------

// Runs `body` in a child process with its own mount namespace and a small
// tmpfs at `dir`; returns what the child wrote to its pipe, or "skip" where
// this machine allows no private mount.
std::string inSmallTmpfs(const std::string& dir, const char* size,
                         std::string (*body)(const std::string& dir)) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string report;
    std::string options = std::string("size=") + size;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      report = "skip";
    } else {
      report = body(dir);
    }
    ssize_t ignored = write(pipeFds[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return report;
}

// Fills a file system until `room` bytes are left, with a file named filler.
void fillUpTo(const std::string& dir, size_t room) {
  const std::string block(4096, 'f');
  int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  size_t total = 0;
  while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    total += block.size();
  }
  if (ftruncate(fd, static_cast<off_t>(total > room ? total - room : 0)) != 0) total = 0;
  close(fd);
}

std::string fullDiskRun(const std::string& dir) {
  const std::string path = dir + "/week.txt";
  writeFile(path, sizedSchedule(size_t{96} << 10, 7));
  writeOldIndexes(path);
  fillUpTo(dir, 0);
  RunResult full = runProgram(kProgram, {path});
  std::string report = "status " + std::to_string(full.status) + "\n" + full.err;
  report += "channels " + readFile(path + ".idxc") + "events " + readFile(path + ".idxe");
  report += "left " + leftovers(dir) + "\n";
  unlink((dir + "/filler").c_str());
  RunResult roomy = runProgram(kProgram, {path});
  report += "then " + std::to_string(roomy.status) + roomy.err + " left " + leftovers(dir);
  return report;
}

TEST(EpgindexFullDisk, KeepsTheOldIndexesAndSaysSoOnce) {
  TempDir dir;
  std::string report = inSmallTmpfs(dir.path(), "512k", fullDiskRun);
  if (report == "skip") GTEST_SKIP() << "no private mount namespace here";
  const std::string path = dir.file("week.txt");
  EXPECT_EQ("status 1\n"
            "epgindex: write error on " + path + ".idxc: No space left on device\n"
            "channels old channels\n"
            "events old events\n"
            "left \n"
            "then 0 left ",
            report);
}

}  // namespace
