// SPDX-License-Identifier: MIT
#include "epgindex/index_names.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t kSuffixLength = 5;  // ".idxc", ".idxe"
constexpr size_t kInfixLength = sizeof INDEX_TEMP_INFIX - 1;
// The ending after the stem: five for the suffix, four for ".tmp" and eight digits, 17 characters
// in all.
constexpr size_t kTempLength = kSuffixLength + kInfixLength + INDEX_TEMP_DIGITS;

constexpr IndexFile kBoth[] = {CHANNEL_INDEX, EVENT_INDEX};
const char kHex[] = "0123456789abcdef";

// out = first followed by second; false when that does not fit a name.
bool join(char* out, const char* first, const char* second) {
  size_t a = strlen(first), b = strlen(second);
  // Output buffers hold NAME_MAX + 1 bytes, so a joined name of exactly NAME_MAX characters still
  // fits with its terminator.
  if (a + b > NAME_MAX) return false;
  memcpy(out, first, a + 1);
  // Overwrites first's terminator, and the b + 1 bytes bring second's own terminator, so an empty
  // second leaves first unchanged.
  memcpy(out + a, second, b + 1);
  return true;
}

// splitmix64's finaliser: spreads the bits of x over the whole word.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Eight hexadecimal digits that differ between runs and between tries.
void tempDigits(char* out, uint32_t attempt) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // tv_nsec stays below 2^30, so shifting the seconds by 30 keeps them off its bits; the attempt
  // changes the low bits between tries within one run.
  uint64_t x = mix(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                   (static_cast<uint64_t>(getpid()) << 20) ^ attempt);
  // Uses the low 32 bits, lowest four first: an x ending in 0x2f gives "f2…".
  for (size_t i = 0; i < INDEX_TEMP_DIGITS; ++i) out[i] = kHex[(x >> (4 * i)) & 15];
  out[INDEX_TEMP_DIGITS] = '\0';
}

// The stem of the temporaries and the lock: the schedule's own name where
// the endings fit after it, else sixteen digits made from the name.
void makeStem(char* out, const char* base) {
  size_t length = strlen(base);
  // Both endings must fit after the name, and the temporary's 17 is the longer; with NAME_MAX 255,
  // a name of up to 238 characters is its own stem.
  if (length + kTempLength <= NAME_MAX && length + sizeof INDEX_LOCK_SUFFIX - 1 <= NAME_MAX) {
    memcpy(out, base, length + 1);
    return;
  }
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (size_t i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<unsigned char>(base[i])) * 1099511628211ULL;
  }
  hash = mix(hash);
  // Sixteen digits plus either ending always fit, so the lock name's join below cannot fail for a
  // hashed stem.
  for (size_t i = 0; i < 16; ++i) out[i] = kHex[(hash >> (4 * i)) & 15];
  out[16] = '\0';
}

}  // namespace

int nameIndexes(IndexNames* names, const char* schedulePath) {
  const char* slash = strrchr(schedulePath, '/');
  const char* base = slash != nullptr ? slash + 1 : schedulePath;
  // The index names use the full base, so a base longer than NAME_MAX minus five fails here,
  // before any stem is made.
  for (IndexFile file : kBoth) {
    if (!join(names->index[file], base, indexSuffix(file))) return ENAMETOOLONG;
  }
  makeStem(names->stem, base);
  return join(names->lock, names->stem, INDEX_LOCK_SUFFIX) ? 0 : ENAMETOOLONG;
}

int openScheduleDirectory(const char* schedulePath, int* error) {
  const char* slash = strrchr(schedulePath, '/');
  char directory[PATH_MAX];
  if (slash == nullptr) {
    memcpy(directory, ".", 2);
  } else if (slash == schedulePath) {
    memcpy(directory, "/", 2);
  } else {
    size_t length = static_cast<size_t>(slash - schedulePath);
    if (length >= sizeof directory) {
      *error = ENAMETOOLONG;
      return -1;
    }
    memcpy(directory, schedulePath, length);
    directory[length] = '\0';
  }
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  *error = fd >= 0 ? 0 : errno != 0 ? errno : EIO;
  return fd;
}

bool tempName(char* out, const char* stem, IndexFile file, uint32_t attempt) {
  char ending[kTempLength + 1];
  memcpy(ending, indexSuffix(file), kSuffixLength);
  memcpy(ending + kSuffixLength, INDEX_TEMP_INFIX, kInfixLength);
  tempDigits(ending + kSuffixLength + kInfixLength, attempt);
  return join(out, stem, ending);
}

bool isTempName(const char* name, const char* stem) {
  size_t stemLength = strlen(stem);
  if (strncmp(name, stem, stemLength) != 0) return false;
  const char* rest = name + stemLength;
  if (strncmp(rest, indexSuffix(CHANNEL_INDEX), kSuffixLength) != 0 &&
      strncmp(rest, indexSuffix(EVENT_INDEX), kSuffixLength) != 0) {
    return false;
  }
  rest += kSuffixLength;
  if (strncmp(rest, INDEX_TEMP_INFIX, kInfixLength) != 0) return false;
  rest += kInfixLength;
  // Only lowercase digits count, as tempDigits writes them; for stem "x", "x.idxc.tmp0123abcd"
  // matches, and one digit more or less does not.
  size_t digits = strspn(rest, kHex);
  return digits == INDEX_TEMP_DIGITS && rest[digits] == '\0';
}
