// SPDX-License-Identifier: MIT
// loadSettings on the real path: results, messages and the image it leaves.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "gtest/gtest.h"
#include "settings/settings_store.h"
#include "testing/conf_builder.h"
#include "testing/config_dir.h"
#include "testing/expected_output.h"
#include "testing/file_io.h"

namespace {

// How many descriptors the process has open: a file left open adds one.
int openDescriptors() {
  // F_GETFD fails only on a descriptor that is not open. Descriptors from 1024 up are not counted.
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

class LoadSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConfigDir();
    // loadSettings writes into the global settingsImage, so the image is zeroed before each test
    // and each table case.
    memset(&settingsImage, 0, sizeof settingsImage);
  }

  // Runs the loader, returning its result and what it wrote on standard error.
  int load(SettingsLayout layout, std::string* err) {
    ::testing::internal::CaptureStderr();
    int result = loadSettings(layout);
    *err = ::testing::internal::GetCapturedStderr();
    return result;
  }

  static bool imageIsZero() {
    const SettingsImage zero{};
    // A value-initialised SettingsImage has zero bytes throughout, which is the state SetUp
    // leaves.
    return memcmp(&settingsImage, &zero, sizeof zero) == 0;
  }

  const std::string path_ = configFile("conf.bin");
};

TEST_F(LoadSettings, PathIsTheConfigurationDirectorysConfBin) {
  EXPECT_EQ(path_, settingsPath());
}

TEST_F(LoadSettings, MissingFileLeavesTheImageAlone) {
  std::string err;
  EXPECT_EQ(SETTINGS_NOT_FOUND, load(LAYOUT_CURRENT, &err));
  EXPECT_EQ(confNotFound(), err);
  EXPECT_TRUE(imageIsZero());
  // With the image untouched, the storage index reads as 0, which selects the first storage
  // location.
  EXPECT_STREQ("/var/mnt/usb/quarn", storagePath(storageIndex(settingsImage)));
}

TEST_F(LoadSettings, DirectoryIsNotFound) {
  ASSERT_EQ(0, mkdir(path_.c_str(), 0755));
  std::string err;
  EXPECT_EQ(SETTINGS_NOT_FOUND, load(LAYOUT_OLDER, &err));
  EXPECT_EQ(confNotFound(), err);
  EXPECT_TRUE(imageIsZero());
}

TEST_F(LoadSettings, EachOutcomeForEachLayout) {
  // Each case writes a file and loads it with one layout. Older-layout bytes read as the current
  // layout are too short and fail on size. Current-layout bytes read as the older layout fill
  // every section but fail the checksum.
  struct Case {
    SettingsLayout layout;
    std::string bytes;
    int result;
    std::string message;
    int32_t storage;
  } cases[] = {
      {LAYOUT_CURRENT, ConfBuilder().storageIndex(3).bytes(), SETTINGS_OK, "", 3},
      {LAYOUT_OLDER, ConfBuilder(LAYOUT_OLDER).storageIndex(5).bytes(), SETTINGS_OK, "", 5},
      {LAYOUT_CURRENT, "", SETTINGS_CORRUPT, confCorruptSize(), 0},
      {LAYOUT_CURRENT, ConfBuilder(LAYOUT_OLDER).storageIndex(6).bytes(), SETTINGS_CORRUPT,
       confCorruptSize(), 6},
      {LAYOUT_OLDER, ConfBuilder().storageIndex(2).slot(0, "abc", 1).bytes(), SETTINGS_CORRUPT,
       confCorruptChecksum(), 2},
      {LAYOUT_CURRENT, ConfBuilder().storageIndex(1).checksum(2).bytes(), SETTINGS_CORRUPT,
       confCorruptChecksum(), 1},
  };
  for (const Case& c : cases) {
    // The table runs inside one test, so SetUp is called again for each case to reset the
    // directory and the image.
    SetUp();
    writeFile(path_, c.bytes);
    std::string err;
    const int before = openDescriptors();
    EXPECT_EQ(c.result, load(c.layout, &err)) << c.message;
    EXPECT_EQ(before, openDescriptors()) << "the file is closed";
    EXPECT_EQ(c.message, err);
    // readSettings copies section A before any check, so the stored index reaches the image even
    // when the file is rejected on size or checksum. Only the empty file leaves it at 0.
    EXPECT_EQ(c.storage, storageIndex(settingsImage));
  }
}

}  // namespace
