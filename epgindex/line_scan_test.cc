// SPDX-License-Identifier: MIT
#include "epgindex/line_scan.h"

#include <stddef.h>
#include <string.h>

#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace {

// The model: byte by byte.
const char* modelFind(const char* p, size_t length, char byte = '\n') {
  for (size_t i = 0; i < length; ++i) {
    if (p[i] == byte) return p + i;
  }
  return nullptr;
}

// The byte sought (or none) at every position of a few words, a second one
// after it, fillers around it, from every alignment, in buffers of exactly
// the scanned length plus the byte just past the end (a read beyond it is
// caught by the sanitizer); both the word scan and the scan in use.
struct Sought {
  const char* name;
  char byte;
  const char* (*scan)(const char*, size_t);  // the scan in use for this byte
  std::string fillers;
};

const Sought kSought[] = {
    // NULs, and bytes that differ from a line feed by one bit.
    {"LineFeed", '\n', findLineFeed,
     std::string("x\0\x0b\xff", 4) + static_cast<char>('\n' ^ 1) + static_cast<char>('\n' ^ 0x80)},
    // The NUL that ends a text.
    {"Nul", '\0', findNul, "x\n\x01\x80\xff"},
};

TEST(LineScan, FindsTheFirstAtEveryPositionAndAlignment) {
  const size_t kSpan = 4 * kScanWordSize + 3;
  for (const Sought& sought : kSought) {
    for (char filler : sought.fillers) {
      for (size_t align = 0; align < kScanWordSize; ++align) {
        for (size_t length = 0; length <= kSpan; ++length) {
          for (size_t at = 0; at <= length; ++at) {  // at == length: none
            std::unique_ptr<char[]> buffer(new char[align + length + 1]);
            char* p = buffer.get() + align;
            memset(p, filler, length);
            if (at < length) p[at] = sought.byte;
            if (at + 2 < length) p[at + 2] = sought.byte;
            p[length] = sought.byte;
            const char* expected = modelFind(p, length, sought.byte);
            ASSERT_EQ(expected, findByteByWords(p, length, sought.byte))
                << sought.name << ", filler " << int(filler) << ", align " << align
                << ", length " << length << ", at " << at;
            ASSERT_EQ(expected, sought.scan(p, length)) << sought.name;
          }
        }
      }
    }
  }
}

// Every byte value next to a line feed: a borrow from one byte must not
// hide or invent a line feed in the next.
TEST(LineScan, NoByteValueHidesOrFakesALineFeed) {
  alignas(16) char bytes[2 * sizeof(ScanWord)];
  for (int value = 0; value < 256; ++value) {
    for (size_t at = 0; at < sizeof bytes; ++at) {
      memset(bytes, value, sizeof bytes);
      EXPECT_EQ(modelFind(bytes, sizeof bytes), findByteByWords(bytes, sizeof bytes, '\n'));
      bytes[at] = '\n';
      for (size_t before = 0; before < at; ++before) bytes[before] = static_cast<char>(value);
      ASSERT_EQ(bytes + (value == '\n' ? 0 : at), findByteByWords(bytes, sizeof bytes, '\n'))
          << value << " " << at;
      ASSERT_EQ(bytes + (value == '\n' ? 0 : at), findLineFeed(bytes, sizeof bytes));
    }
  }
}

}  // namespace
