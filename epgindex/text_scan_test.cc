// SPDX-License-Identifier: MIT
#include "epgindex/text_scan.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The model: the first line feed of the window, and the bytes before the
// first NUL, that line feed or the window's end, at most the limit.
TextScan modelScan(const char* text, size_t window, size_t limit) {
  const char* lineFeed = nullptr;
  for (size_t i = 0; i < window && lineFeed == nullptr; ++i) {
    if (text[i] == '\n') lineFeed = text + i;
  }
  const char* end = lineFeed != nullptr ? lineFeed : text + window;
  size_t stored = 0;
  while (stored < limit && text + stored < end && text[stored] != '\0') ++stored;
  return TextScan{lineFeed, stored};
}

// Texts of every length around the chunk sizes and the limit, with a NUL at
// places around them or none, the line feed in the window or past it, more
// bytes behind it or none; each in a buffer of exactly the window, so a read
// past it is caught by the sanitizer.
TEST(TextScan, FindsTheLineFeedAndTheStoredLength) {
  const size_t noNul = SIZE_MAX;
  const size_t nuls[] = {noNul, 0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 98, 99, 100, 101, 130};
  const size_t limits[] = {30, 100};
  size_t checked = 0;
  for (size_t length = 0; length <= 140; ++length) {
    for (size_t nulAt : nuls) {
      if (nulAt != noNul && nulAt >= length + 20) continue;
      std::string line(length, 't');
      line += '\n';
      line += std::string(20, 'u');
      if (nulAt != noNul) line[nulAt] = '\0';
      // The window ends before the line feed, just past it, or 20 bytes past it.
      for (size_t window : {length, length + 1, length + 21}) {
        std::unique_ptr<char[]> bytes(new char[window]);
        memcpy(bytes.get(), line.data(), window);
        for (size_t limit : limits) {
          // From every alignment of the buffer's start.
          for (size_t align : {size_t{0}, size_t{1}, size_t{3}}) {
            if (align > window) continue;
            TextScan model = modelScan(bytes.get() + align, window - align, limit);
            TextScan found = scanText(bytes.get() + align, window - align, limit);
            const std::string where = "length " + std::to_string(length) + ", NUL at " +
                                      std::to_string(nulAt) + ", window " + std::to_string(window) +
                                      ", limit " + std::to_string(limit) + ", align " +
                                      std::to_string(align);
            ASSERT_EQ(model.lineFeed, found.lineFeed) << where;
            ASSERT_EQ(model.stored, found.stored) << where;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 10000u);
}

}  // namespace
