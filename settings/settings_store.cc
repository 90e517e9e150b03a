// SPDX-License-Identifier: MIT
#include "settings/settings_store.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#ifndef QUARN_CONFIG_DIR
#error "QUARN_CONFIG_DIR must name the configuration directory"
#endif

// The one image that loadSettings fills and that selectedStorage reads. A rejected file can still
// leave it overwritten.
SettingsImage settingsImage;

namespace {

// Message formats by status, one %s for the path.
const char* const kMessages[] = {
    nullptr,                          // STATUS_OK
    "%s: not found\n",                // STATUS_NOT_FOUND
    "%s: corrupt (size)\n",           // STATUS_CORRUPT_SIZE
    "%s: corrupt (checksum)\n",       // STATUS_CORRUPT_CHECKSUM
    "%s: read error\n",               // STATUS_READ_ERROR
    "%s: corrupt (storage index)\n",  // STATUS_CORRUPT_STORAGE_INDEX
};
// The table is indexed by status value, so each status from 0 to STATUS_CORRUPT_STORAGE_INDEX
// needs its entry.
static_assert(sizeof kMessages / sizeof kMessages[0] == STATUS_CORRUPT_STORAGE_INDEX + 1,
              "one message for each status");

// Indexed by the storage index stored in section A. storagePath rejects any index outside the
// table.
const char* const kStorageLocations[STORAGE_LOCATIONS] = {
    "/var/mnt/usb/quarn", "/mnt/usb/quarn",           "/var/mnt/cf/quarn", "/mnt/cf/quarn",
    "/hdd/quarn",         "/var/tuxbox/config/quarn", "/var/tmp/quarn",
};

// Most significant byte first: the bytes 00 00 01 02 give 258.
uint32_t readBigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Copies what of the input reaches one section; returns true when it filled it.
bool fillSection(uint8_t* section, size_t size, const uint8_t** bytes, size_t* left) {
  // Copies at most what is left and moves the cursor past it, so the next section starts where
  // this one stopped. With 10 bytes left for a 16-byte section, 10 are copied, 0 remain, the
  // result is false, and the rest of the section keeps its old contents.
  size_t n = *left < size ? *left : size;
  if (n > 0) memcpy(section, *bytes, n);
  *bytes += n;
  *left -= n;
  return n == size;
}

uint32_t byteSum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  // The addition is unsigned, so the sum wraps modulo 2^32.
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace

size_t sectionASize(SettingsLayout layout) {
  return layout == LAYOUT_OLDER ? SECTION_A_OLDER : SECTION_A_CURRENT;
}

size_t settingsFileSize(SettingsLayout layout) {
  return sectionASize(layout) + SECTION_B_SIZE + SECTION_C_SIZE;
}

const char* settingsPath() { return QUARN_CONFIG_DIR "/conf.bin"; }

SettingsStatus readSettings(const uint8_t* bytes, size_t length, SettingsLayout layout,
                            SettingsImage* image) {
  bool whole = fillSection(image->sectionA, sectionASize(layout), &bytes, &length);
  // fillSection stands left of &&, so it still runs after a short section, and every section gets
  // whatever input reaches it.
  whole = fillSection(image->sectionB, SECTION_B_SIZE, &bytes, &length) && whole;
  whole = fillSection(image->sectionC, SECTION_C_SIZE, &bytes, &length) && whole;
  if (!whole) return STATUS_CORRUPT_SIZE;
  // The stored value must be read first, because settingsChecksum zeroes that field in the image.
  uint32_t stored = storedChecksum(*image);
  return stored == settingsChecksum(image, layout) ? STATUS_OK : STATUS_CORRUPT_CHECKSUM;
}

uint32_t settingsChecksum(SettingsImage* image, SettingsLayout layout) {
  // The checksum field counts as zero in its own sum. This changes the image, so storedChecksum
  // gives 0 afterwards.
  memset(image->sectionB + CHECKSUM_AT, 0, 4);
  return byteSum(image->sectionB, SECTION_B_SIZE) + byteSum(image->sectionC, SECTION_C_SIZE) +
         byteSum(image->sectionA, sectionASize(layout));
}

const char* settingsMessage(SettingsStatus status) {
  // STATUS_OK and any value past the table give null, and then reportSettings prints nothing.
  return status < sizeof kMessages / sizeof kMessages[0] ? kMessages[status] : nullptr;
}

void reportSettings(SettingsStatus status) {
  if (const char* format = settingsMessage(status)) fprintf(stderr, format, settingsPath());
}

int loadSettings(SettingsLayout layout) {
  const char* path = settingsPath();
  // The status stays STATUS_NOT_FOUND when fopen or fstat fails or the path is a directory.
  SettingsStatus status = STATUS_NOT_FOUND;
  FILE* file = fopen(path, "rb");
  struct stat info;
  // A directory opens but cannot be read: it is no settings file at all.
  if (file != nullptr && fstat(fileno(file), &info) == 0 && !S_ISDIR(info.st_mode)) {
    uint8_t bytes[SECTION_A_CURRENT + SECTION_B_SIZE + SECTION_C_SIZE];
    // Asks for exactly one file's worth for this layout. Bytes past that are not read, so a longer
    // file is not rejected on size.
    size_t length = fread(bytes, 1, settingsFileSize(layout), file);
    // Writes straight into settingsImage, so even a rejected file changes it.
    status = readSettings(bytes, length, layout, &settingsImage);
    // A short count from a failing medium is no short file: say which it was.
    if (ferror(file) != 0) status = STATUS_READ_ERROR;
  }
  if (file != nullptr) fclose(file);
  if (status == STATUS_OK) return SETTINGS_OK;
  reportSettings(status);
  return status == STATUS_NOT_FOUND ? SETTINGS_NOT_FOUND : SETTINGS_CORRUPT;
}

int loadExitStatus(int loaded) { return loaded == SETTINGS_OK ? 0 : 1; }

int32_t storageIndex(const SettingsImage& image) {
  // A stored value of 2^31 or more comes out negative, and storagePath rejects it.
  return static_cast<int32_t>(readBigEndian(image.sectionA + STORAGE_INDEX_AT));
}

uint32_t storedChecksum(const SettingsImage& image) {
  return readBigEndian(image.sectionB + CHECKSUM_AT);
}

InputSlot inputSlot(const SettingsImage& image, size_t slot) {
  InputSlot result{};
  // An out-of-range slot gives the all-zero slot.
  if (slot >= INPUT_SLOTS) return result;
  // Slots lie INPUT_SLOT_SIZE apart from INPUT_SLOTS_AT. Each holds INPUT_NAME_SIZE name bytes,
  // then a big-endian enabled word.
  const uint8_t* p = image.sectionA + INPUT_SLOTS_AT + INPUT_SLOT_SIZE * slot;
  memcpy(result.inputName, p, INPUT_NAME_SIZE);  // the extra byte stays NUL
  result.enabled = static_cast<int32_t>(readBigEndian(p + INPUT_NAME_SIZE));
  return result;
}

const char* storagePath(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(STORAGE_LOCATIONS)) return nullptr;
  return kStorageLocations[index];
}

const char* selectedStorage() {
  const char* directory = storagePath(storageIndex(settingsImage));
  // An index outside the table is reported as a corrupt storage index, and the caller gets null.
  if (directory == nullptr) reportSettings(STATUS_CORRUPT_STORAGE_INDEX);
  return directory;
}
