// SPDX-License-Identifier: MIT
// The line feed that ends a short text line and the length of its stored
// prefix (the bytes before a NUL or the line feed, at most a limit), in one
// pass that looks at a chunk of bytes at a time (16 with SSE2 on x86-64 and
// with the vector unit of aarch64, a machine word elsewhere) for line feeds
// and NULs at once: for texts that mostly end within the limit, like titles,
// cheaper than two searches.
#ifndef QUARN_EPGINDEX_TEXT_SCAN_H
#define QUARN_EPGINDEX_TEXT_SCAN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "epgindex/line_scan.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define QUARN_TEXT_SCAN_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define QUARN_TEXT_SCAN_NEON 1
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

// Unaligned loads cost nothing more.
inline size_t chunkHead(const char*) { return 0; }

struct ChunkConstants {};
inline ChunkConstants chunkConstants() { return ChunkConstants{}; }

// One bit a byte.
inline ChunkFlags chunkFlags(const char* p, const ChunkConstants&) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  ChunkFlags flags;
  flags.lineFeeds =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  flags.nuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  return flags;
}

// No quick test before the exact one: it is as cheap.
constexpr bool kChunkQuickTest = false;
inline uint64_t chunkMayHold(const char*, const ChunkConstants&) { return 1; }

inline size_t firstFlaggedByte(uint64_t flags) {
  return static_cast<size_t>(__builtin_ctzll(flags));
}
#elif defined(QUARN_TEXT_SCAN_NEON)
// Every aarch64 CPU has the vector unit: 16 bytes at a time, as with SSE2.
constexpr size_t kChunkSize = 16;

inline size_t chunkHead(const char*) { return 0; }

struct ChunkConstants {};
inline ChunkConstants chunkConstants() { return ChunkConstants{}; }

// Four bits a byte: the comparison's bytes narrowed to their middle bits.
inline uint64_t nibbleMask(uint8x16_t matches) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(matches), 4)), 0);
}

inline ChunkFlags chunkFlags(const char* p, const ChunkConstants&) {
  uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
  return ChunkFlags{nibbleMask(vceqq_u8(bytes, vdupq_n_u8('\n'))), nibbleMask(vceqzq_u8(bytes))};
}

constexpr bool kChunkQuickTest = false;
inline uint64_t chunkMayHold(const char*, const ChunkConstants&) { return 1; }

inline size_t firstFlaggedByte(uint64_t flags) {
  return static_cast<size_t>(__builtin_ctzll(flags)) / 4;
}
#else
constexpr size_t kChunkSize = kScanWordSize;

// Chunks are native words. Where the C library's memchr is written for the
// CPU, the CPU loads unaligned words at no cost: no bytes one by one first.
// Elsewhere they are aligned (line_scan.h): bytes one by one up to the first.
#if defined(QUARN_LINE_SCAN_MEMCHR)
inline size_t chunkHead(const char*) { return 0; }

inline ScanWord loadChunk(const char* p) {
  ScanWord word;
  memcpy(&word, p, sizeof word);
  return word;
}
#else
inline size_t chunkHead(const char* p) { return toWordBoundary(p); }

inline ScanWord loadChunk(const char* p) { return loadAlignedWord(p); }
#endif

struct ChunkConstants {
  ScanConstants k;
  ScanWord lineFeeds;
};
inline ChunkConstants chunkConstants() {
  return ChunkConstants{scanConstants(), inRegister(kByteOnes * '\n')};
}

// Not zero when a byte may be a line feed or a NUL: a byte ANDed with itself
// XOR line feed is zero for those two (and for 2 and 8, rare in texts); the
// exact flags are worked out only then.
constexpr bool kChunkQuickTest = true;
inline ScanWord chunkMayHold(const char* p, const ChunkConstants& c) {
  ScanWord word = loadChunk(p);
  return anyZeroByte(word & (word ^ c.lineFeeds), c.k);
}

// The top bit of a byte, exactly.
inline ChunkFlags chunkFlags(const char* p, const ChunkConstants& c) {
  ScanWord word = loadChunk(p);
  return ChunkFlags{zeroByteTops(word ^ c.lineFeeds, c.k), zeroByteTops(word, c.k)};
}

inline size_t firstFlaggedByte(uint64_t flags) { return firstTop(static_cast<ScanWord>(flags)); }
#endif
struct TextScan {
  const char* lineFeed;  // the first line feed of the window; nullptr when there is none
  size_t
      stored;  // bytes before the first NUL, that line feed or the window's end, at most the limit
};

// Scans `window` readable bytes from text, the text of a line, for its line
// feed.
inline TextScan scanText(const char* text, size_t window, size_t limit) {
  size_t nul = limit;  // the first NUL below the limit, or the limit
  size_t at = 0;
  // Bytes one by one up to the first chunk.
  size_t head = chunkHead(text);
  for (size_t headEnd = head < window ? head : window; at < headEnd; ++at) {
    if (text[at] == '\n') return TextScan{text + at, at < nul ? at : nul};
    if (text[at] == '\0' && nul == limit && at < limit) nul = at;
  }
  // Whole chunks while stored bytes are among them: line feeds and NULs.
  // Two chunks at a time first where a quick test tells which hold neither.
  const ChunkConstants k = chunkConstants();
  size_t chunkEnd = window >= kChunkSize ? window - kChunkSize + 1 : 0;
  if (chunkEnd > limit) chunkEnd = limit;
  if (kChunkQuickTest) {
    for (; at + kChunkSize < chunkEnd; at += 2 * kChunkSize) {
      if ((chunkMayHold(text + at, k) | chunkMayHold(text + at + kChunkSize, k)) != 0) break;
    }
  }
  for (; at < chunkEnd; at += kChunkSize) {
    if (chunkMayHold(text + at, k) == 0) continue;
    ChunkFlags flags = chunkFlags(text + at, k);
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
  const char* lineFeed = at < window ? findLineFeed(text + at, window - at) : nullptr;
  return TextScan{lineFeed, nul < byteEnd ? nul : byteEnd};
}

#endif
