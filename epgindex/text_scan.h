// SPDX-License-Identifier: MIT
// The line feed that ends a text line and the length of its stored prefix
// (the bytes before a NUL or the line feed, at most a limit). Two ways:
// scanText looks at a chunk of bytes at a time (16 with SSE2 on x86-64, 8 in
// a 64-bit word elsewhere) for line feeds and NULs at once, the cheaper for
// texts that mostly end within the limit, like titles; scanLongText leaves
// both searches to the C library's memchr, the cheaper for texts that mostly
// run past it.
#ifndef QUARN_EPGINDEX_TEXT_SCAN_H
#define QUARN_EPGINDEX_TEXT_SCAN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "epgindex/decimal.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define QUARN_TEXT_SCAN_SSE2 1
#endif

// Line feeds and NULs of one chunk: a flag for each such byte, the lowest
// flag for the lowest byte. A flag may be raised wrongly only above a byte
// that is rightly flagged, so only the lowest flag of each is to be read.
struct ChunkFlags {
  uint64_t lineFeeds;
  uint64_t nuls;
};

#if defined(QUARN_TEXT_SCAN_SSE2)
constexpr size_t kChunkSize = 16;

// One bit a byte.
inline ChunkFlags chunkFlags(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  ChunkFlags flags;
  flags.lineFeeds =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  flags.nuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  return flags;
}

inline size_t firstFlaggedByte(uint64_t flags) {
  return static_cast<size_t>(__builtin_ctzll(flags));
}
#else
constexpr size_t kChunkSize = 8;

// The top bit of a byte (zeroBytes, decimal.h).
inline ChunkFlags chunkFlags(const char* p) {
  uint64_t word = loadWord(p);
  return ChunkFlags{zeroBytes(word ^ (kEachByte * '\n')), zeroBytes(word)};
}

inline size_t firstFlaggedByte(uint64_t flags) {
  return static_cast<size_t>(__builtin_ctzll(flags)) / 8;
}
#endif

struct TextScan {
  const char* lineFeed;  // the first line feed of the window; nullptr when there is none
  size_t stored;         // bytes before the first NUL or that line feed, at most the limit
};

// Both scan `window` readable bytes from text, the text of a line, for its
// line feed; `stored` is only meaningful when one was found.
inline TextScan scanText(const char* text, size_t window, size_t limit) {
  size_t nul = limit;  // the first NUL below the limit, or the limit
  size_t at = 0;
  // Whole chunks while stored bytes are among them: line feeds and NULs.
  for (; at < limit && window - at >= kChunkSize; at += kChunkSize) {
    ChunkFlags flags = chunkFlags(text + at);
    if ((flags.lineFeeds | flags.nuls) == 0) continue;
    if (flags.nuls != 0 && nul == limit) {
      size_t found = at + firstFlaggedByte(flags.nuls);
      if (found < limit) nul = found;
    }
    if (flags.lineFeeds != 0) {
      size_t lineFeed = at + firstFlaggedByte(flags.lineFeeds);
      return TextScan{text + lineFeed, lineFeed < nul ? lineFeed : nul};
    }
  }
  // Near the window's end, bytes one by one up to the limit.
  size_t byteEnd = window < limit ? window : limit;
  for (; at < byteEnd; ++at) {
    if (text[at] == '\n') return TextScan{text + at, at < nul ? at : nul};
    if (text[at] == '\0' && nul == limit) nul = at;
  }
  // Past the limit, only the line feed.
  const void* lineFeed = at < window ? memchr(text + at, '\n', window - at) : nullptr;
  return TextScan{static_cast<const char*>(lineFeed), nul};
}

inline TextScan scanLongText(const char* text, size_t window, size_t limit) {
  const char* lineFeed = static_cast<const char*>(memchr(text, '\n', window));
  if (lineFeed == nullptr) return TextScan{nullptr, 0};
  size_t length = static_cast<size_t>(lineFeed - text);
  size_t count = length < limit ? length : limit;
  const char* nul = static_cast<const char*>(memchr(text, '\0', count));
  return TextScan{lineFeed, nul != nullptr ? static_cast<size_t>(nul - text) : count};
}

#endif
