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

// A line feed (or none) at every position of a few words, NULs and bytes
// that differ from a line feed by one bit around it, from every alignment,
// in buffers of exactly the scanned length (a read past one is caught by the
// sanitizer); both the scan in use and the word scan.
TEST(LineScan, FindsTheFirstLineFeedAtEveryPositionAndAlignment) {
  const size_t kSpan = 4 * kScanWordSize + 3;
  const char fillers[] = {
      'x', '\0', '\n' ^ 1, static_cast<char>('\n' ^ 0x80), static_cast<char>(0xFF), '\x0b'};
  size_t checked = 0;
  for (char filler : fillers) {
    for (size_t align = 0; align < kScanWordSize; ++align) {
      for (size_t length = 0; length <= kSpan; ++length) {
        // noLineFeed: one past the last position.
        for (size_t at = 0; at <= length; ++at) {
          std::unique_ptr<char[]> buffer(new char[align + length + 1]);
          char* p = buffer.get() + align;
          memset(p, filler, length);
          if (at < length) p[at] = '\n';
          // A second line feed after the first, and one just past the end.
          if (at + 2 < length) p[at + 2] = '\n';
          p[length] = '\n';
          const char* expected = modelFind(p, length);
          ASSERT_EQ(expected, findByteByWords(p, length, '\n'))
              << "filler " << int(filler) << ", align " << align << ", length " << length << ", at "
              << at;
          ASSERT_EQ(expected, findLineFeed(p, length));
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000u);
}

// The same for the NUL that ends a text: the scan for any byte, with NUL.
TEST(LineScan, FindsTheFirstNulAtEveryPositionAndAlignment) {
  const size_t kSpan = 4 * kScanWordSize + 3;
  const char fillers[] = {'x', '\n', '\x01', static_cast<char>(0x80), static_cast<char>(0xFF)};
  for (char filler : fillers) {
    for (size_t align = 0; align < kScanWordSize; ++align) {
      for (size_t length = 0; length <= kSpan; ++length) {
        for (size_t at = 0; at <= length; ++at) {
          std::unique_ptr<char[]> buffer(new char[align + length + 1]);
          char* p = buffer.get() + align;
          memset(p, filler, length);
          if (at < length) p[at] = '\0';
          if (at + 2 < length) p[at + 2] = '\0';
          p[length] = '\0';
          const char* expected = modelFind(p, length, '\0');
          ASSERT_EQ(expected, findByteByWords(p, length, 0))
              << "filler " << int(filler) << ", align " << align << ", length " << length << ", at "
              << at;
          ASSERT_EQ(expected, findNul(p, length));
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
