// SPDX-License-Identifier: MIT
#include "settings/settings_store.h"

#include <string.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/conf_builder.h"

namespace {

struct Loaded {
  SettingsStatus status;
  SettingsImage image;
};

// Each call zeroes a fresh image before reading, as the program's settingsImage starts zeroed, so
// any byte a short file does not reach reads back as zero and the expectations below can pad with
// zeros.
Loaded load(const std::string& bytes, SettingsLayout layout = LAYOUT_CURRENT) {
  Loaded result;
  memset(&result.image, 0, sizeof result.image);
  result.status = readSettings(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               layout, &result.image);
  return result;
}

// The image's sections laid end to end, as the file holds them.
std::string flat(const SettingsImage& image, SettingsLayout layout = LAYOUT_CURRENT) {
  // The layout picks how much of sectionA is taken: 208 bytes for the current layout and 172 for
  // the older, so the result is 2200 or 2164 bytes long.
  std::string bytes(reinterpret_cast<const char*>(image.sectionA), sectionASize(layout));
  bytes.append(reinterpret_cast<const char*>(image.sectionB), SECTION_B_SIZE);
  bytes.append(reinterpret_cast<const char*>(image.sectionC), SECTION_C_SIZE);
  return bytes;
}

// The current layout with storage index 2 and slot 0 named "abc" and enabled; its byte sum is 2 +
// 97 + 98 + 99 + 1 = 297, which is 0x129.
ConfBuilder exampleFile() { return ConfBuilder().storageIndex(2).slot(0, "abc", 1); }

// A pattern with no zero byte, so that every byte that arrived shows.
ConfBuilder patterned(SettingsLayout layout) {
  ConfBuilder builder(layout);
  // Values run from 1 to 251 and repeat, so no byte is zero and no value overflows a uint8_t.
  for (size_t i = 0; i < settingsFileSize(layout); ++i) builder.byte(i, 1 + i % 251);
  return builder;
}

// The tests here fill only their own local images, so the global one still holds its zero start.
TEST(SettingsImage, IsAllZeroBeforeLoading) {
  const SettingsImage zero{};
  EXPECT_EQ(0, memcmp(&settingsImage, &zero, sizeof zero));
  EXPECT_EQ(0, storageIndex(settingsImage));
}

TEST(ReadSettings, ExampleFileHasSum297) {
  std::string bytes = exampleFile().bytes();
  // The length is 208 + 72 + 1920. The checksum is stored big-endian at 208 + 68 = 276, so the sum
  // 297 appears as 00 00 01 29.
  ASSERT_EQ(2200u, bytes.size());
  EXPECT_EQ(std::string("\x00\x00\x01\x29", 4), bytes.substr(276, 4));

  Loaded loaded = load(bytes);
  EXPECT_EQ(STATUS_OK, loaded.status);
  EXPECT_EQ(2, storageIndex(loaded.image));
  InputSlot slot = inputSlot(loaded.image, 0);
  EXPECT_STREQ("abc", slot.inputName);
  EXPECT_EQ(1, slot.enabled);
  EXPECT_EQ(0, inputSlot(loaded.image, 1).enabled);
}

// The check zeroes the checksum field in the image, so a successful image equals the file
// everywhere except those four bytes.
TEST(ReadSettings, ImageAfterSuccessIsTheFileWithChecksumZero) {
  for (SettingsLayout layout : {LAYOUT_CURRENT, LAYOUT_OLDER}) {
    ConfBuilder builder = patterned(layout);
    std::string bytes = builder.bytes();
    Loaded loaded = load(bytes, layout);
    ASSERT_EQ(STATUS_OK, loaded.status) << "layout " << layout;
    std::string expected = bytes;
    expected.replace(builder.checksumOffset(), 4, 4, '\0');
    EXPECT_EQ(expected, flat(loaded.image, layout));
  }
}

TEST(ReadSettings, WrongChecksumKeepsAllBytesAndZeroesTheField) {
  // The values include 296 and 298 on either side of the right sum 297, and 0x29010000, which is
  // 297 with its bytes in reverse order.
  for (uint32_t stored : {0u, 296u, 298u, 339u, 0x29010000u, 0xFFFFFFFFu}) {
    std::string bytes = exampleFile().checksum(stored).bytes();
    Loaded loaded = load(bytes);
    EXPECT_EQ(STATUS_CORRUPT_CHECKSUM, loaded.status) << stored;
    EXPECT_EQ(2, storageIndex(loaded.image));
    EXPECT_EQ(0u, storedChecksum(loaded.image));
    // Every other byte still arrives, so the file with its field zeroed is what the image holds.
    bytes.replace(276, 4, 4, '\0');
    EXPECT_EQ(bytes, flat(loaded.image));
  }
}

// Adding one to any byte changes the sum, or the stored value when the byte lies in the field, so
// no single change can pass the check.
TEST(ReadSettings, EveryChangedByteIsRejected) {
  std::string bytes = patterned(LAYOUT_CURRENT).bytes();
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] + 1);
    EXPECT_EQ(STATUS_CORRUPT_CHECKSUM, load(changed).status) << "byte " << i;
  }
}

TEST(ReadSettings, BytesCountAsUnsigned) {
  // 0xFF counted as -1 would give a different sum.
  EXPECT_EQ(STATUS_OK, load(ConfBuilder().fill(0xFF).bytes()).status);
  EXPECT_EQ(STATUS_OK, load(ConfBuilder(LAYOUT_OLDER).fill(0xFF).bytes(), LAYOUT_OLDER).status);
  // 2200 bytes less the 4 of the field, each counted as 255, give 559980.
  EXPECT_EQ(2196u * 255u, ConfBuilder().fill(0xFF).rightChecksum());
}

// A sum of 0 matches a stored 0, so an all-zero file passes with index 0 and every slot disabled.
TEST(ReadSettings, AllZeroFileIsValid) {
  Loaded loaded = load(std::string(2200, '\0'));
  EXPECT_EQ(STATUS_OK, loaded.status);
  EXPECT_EQ(0, storageIndex(loaded.image));
  for (size_t i = 0; i < INPUT_SLOTS; ++i) EXPECT_EQ(0, inputSlot(loaded.image, i).enabled);
}

// The index is read big-endian as a signed 32-bit value at offset 0 in both layouts. A
// little-endian 5 therefore reads as 83886080, and a high bit set gives a negative index.
TEST(ReadSettings, StorageIndexIsBigEndian) {
  struct Case {
    uint32_t written;
    int32_t read;
  } cases[] = {{5, 5}, {0x05000000, 83886080}, {0xFFFFFFFF, -1}, {0x80000000, INT32_MIN}};
  for (const Case& c : cases) {
    for (SettingsLayout layout : {LAYOUT_CURRENT, LAYOUT_OLDER}) {
      Loaded loaded = load(ConfBuilder(layout).u32(0, c.written).bytes(), layout);
      EXPECT_EQ(STATUS_OK, loaded.status);
      EXPECT_EQ(c.read, storageIndex(loaded.image)) << std::hex << c.written;
    }
  }
}

TEST(ReadSettings, ShortFilesFillWhatTheyReach) {
  // Each section holds the bytes that reached it; the rest stays zero.
  for (SettingsLayout layout : {LAYOUT_CURRENT, LAYOUT_OLDER}) {
    std::string whole = patterned(layout).bytes();
    // One cut length ends sectionA, and sectionASize + 70 stops two bytes into the checksum field.
    // whole.size() - 192 drops the last record of sectionC.
    for (size_t length : {size_t{0}, size_t{3}, size_t{100}, sectionASize(layout),
                          sectionASize(layout) + 70, whole.size() - 192, whole.size() - 1}) {
      Loaded loaded = load(whole.substr(0, length), layout);
      EXPECT_EQ(STATUS_CORRUPT_SIZE, loaded.status) << length;
      // This is the prefix with the checksum bytes that arrived left as they are. Unlike after a
      // full read, a short file's field is not zeroed.
      std::string expected = whole.substr(0, length) + std::string(whole.size() - length, '\0');
      EXPECT_EQ(expected, flat(loaded.image, layout)) << "layout " << layout << ", " << length;
    }
  }
}

TEST(ReadSettings, ExtraBytesAfterTheFileAreNotRead) {
  Loaded plain = load(exampleFile().bytes());
  // Reading stops at the layout's 2200 bytes, so the 500 extra bytes neither reach the image nor
  // affect the result.
  Loaded extended = load(exampleFile().append(std::string(500, '\x7f')).bytes());
  EXPECT_EQ(STATUS_OK, extended.status);
  EXPECT_EQ(flat(plain.image), flat(extended.image));
}

TEST(ReadSettings, OlderFileReadAsCurrentIsTooShort) {
  // The older file is 2164 bytes long, 36 too short for the current layout, yet its index at
  // offset 0 still arrives.
  Loaded loaded = load(ConfBuilder(LAYOUT_OLDER).storageIndex(6).bytes(), LAYOUT_CURRENT);
  EXPECT_EQ(STATUS_CORRUPT_SIZE, loaded.status);
  EXPECT_EQ(6, storageIndex(loaded.image));
}

TEST(ReadSettings, CurrentFileReadAsOlderTakesTheChecksumFromSectionB) {
  ConfBuilder current = ConfBuilder().storageIndex(4).slot(1, "x", 1);
  // Read as older, sectionA ends at 172, so sectionB starts at file offset 172 and its checksum
  // sits at 240. That offset lies in the current file's zeroed tail after the slots.
  EXPECT_EQ(STATUS_CORRUPT_CHECKSUM, load(current.bytes(), LAYOUT_OLDER).status);
  // Bytes 240 to 243 that happen to hold the older layout's sum pass; the
  // current checksum at 276 is counted then, so it is held at zero.
  uint32_t olderSum = 4 + 'x' + 1;
  // The older sum covers index 4, 'x' and enabled 1. File offset 276 now falls inside sectionC and
  // counts toward the sum, so it must be zero.
  EXPECT_EQ(STATUS_OK, load(current.checksum(0).u32(240, olderSum).bytes(), LAYOUT_OLDER).status);
}

TEST(InputSlot, NameEndsAtTheFieldAtTheLatest) {
  std::string full(32, 'N');
  // A 32-character name fills the field with no NUL. The 33-byte inputName still ends it, and the
  // enabled flag right after it is not taken into the name.
  Loaded loaded = load(ConfBuilder().slot(4, full, -1).slot(3, "ab", 2).bytes());
  ASSERT_EQ(STATUS_OK, loaded.status);
  EXPECT_EQ(full, inputSlot(loaded.image, 4).inputName);
  EXPECT_EQ(-1, inputSlot(loaded.image, 4).enabled);
  EXPECT_STREQ("ab", inputSlot(loaded.image, 3).inputName);
  EXPECT_EQ(2, inputSlot(loaded.image, 3).enabled);
  EXPECT_STREQ("", inputSlot(loaded.image, 5).inputName);  // no such slot
}

TEST(InputSlot, NoneAfterTheFifth) {
  // The bytes after the slots are not zero, so that a slot read there shows.
  Loaded loaded = load(ConfBuilder().fill(0xFF).bytes());
  ASSERT_EQ(STATUS_OK, loaded.status);
  EXPECT_EQ(-1, inputSlot(loaded.image, 4).enabled);
  // Slot indexes from 5 upward, SIZE_MAX too, give an empty name and a zero flag instead of bytes
  // from past the five slots.
  for (size_t slot : {size_t{5}, size_t{6}, SIZE_MAX}) {
    EXPECT_STREQ("", inputSlot(loaded.image, slot).inputName) << slot;
    EXPECT_EQ(0, inputSlot(loaded.image, slot).enabled) << slot;
  }
}

TEST(StoragePath, SevenEntriesAndNothingOutside) {
  const char* expected[] = {"/var/mnt/usb/quarn", "/mnt/usb/quarn", "/var/mnt/cf/quarn",
                            "/mnt/cf/quarn",      "/hdd/quarn",     "/var/tuxbox/config/quarn",
                            "/var/tmp/quarn"};
  for (int32_t i = 0; i < 7; ++i) EXPECT_STREQ(expected[i], storagePath(i));
  // 83886080 is the little-endian 5 that a big-endian read produces.
  for (int32_t index : {-1, 7, 83886080, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(nullptr, storagePath(index)) << index;
  }
}

}  // namespace
