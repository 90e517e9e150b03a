// SPDX-License-Identifier: MIT
// The search for a line's end, the one scan over every byte of a schedule, and
// for the NUL that ends a text, chosen by what the target's C library does well. Where its memchr
// is written for the CPU (x86, aarch64, ARMv7 and later) that is the fastest there is. Elsewhere
// (MIPS, PowerPC, older ARM) it is generic C, and our own scan, a machine word at a time in the
// target's byte order, beats it.
#ifndef QUARN_EPGINDEX_LINE_SCAN_H
#define QUARN_EPGINDEX_LINE_SCAN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || \
    (defined(__ARM_ARCH) && __ARM_ARCH >= 7)
#define QUARN_LINE_SCAN_MEMCHR 1
#endif

// --- a machine word of bytes ------------------------------------------------
// 4 bytes on 32-bit CPUs, 8 on 64-bit ones.
typedef unsigned long ScanWord;
constexpr size_t kScanWordSize = sizeof(ScanWord);
constexpr ScanWord kByteOnes = ~ScanWord{0} / 0xFF;  // 0x01 in each byte
constexpr ScanWord kByteTops = kByteOnes * 0x80;

// From an address that is a multiple of the word size: no load crosses a
// word the buffer does not hold, and CPUs without unaligned loads take it whole.
inline ScanWord loadAlignedWord(const char* p) {
  ScanWord word;
  memcpy(&word, __builtin_assume_aligned(p, kScanWordSize), kScanWordSize);
  return word;
}

// A constant kept in a register for a loop: some compilers (PowerPC's)
// would build it anew from two halves at each use.
inline ScanWord inRegister(ScanWord value) {
  __asm__("" : "+r"(value));
  return value;
}

// The byte-wise constants of a scan, in registers.
struct ScanConstants {
  ScanWord ones, tops, lows;
};

inline ScanConstants scanConstants() {
  return ScanConstants{inRegister(kByteOnes), inRegister(kByteTops), inRegister(~kByteTops)};
}

// Not zero when a byte of the word is zero; a borrow can flag bytes above a
// zero byte too, so it only tells whether there is one.
inline ScanWord anyZeroByte(ScanWord word, const ScanConstants& k) {
  return (word - k.ones) & ~word & k.tops;
}

// The top bit of exactly the zero bytes.
inline ScanWord zeroByteTops(ScanWord word, const ScanConstants& k) {
  return ~(((word & k.lows) + k.lows) | word | k.lows);
}

// Where in memory the first byte flagged by zeroByteTops lies; flags is not 0.
inline size_t firstTop(ScanWord flags) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<size_t>(__builtin_clzl(flags)) / 8;
#else
  return static_cast<size_t>(__builtin_ctzl(flags)) / 8;
#endif
}

// Bytes from p up to the next word boundary.
inline size_t toWordBoundary(const char* p) {
  return (kScanWordSize - (reinterpret_cast<uintptr_t>(p) & (kScanWordSize - 1))) &
         (kScanWordSize - 1);
}

// --- the scans ------------------------------------------------------------------

// The first byte equal to `byte` in the `length` bytes at p, nullptr when there
// is none: the word-at-a-time scan, on every target for its test; the one used
// where the C library's memchr is generic.
inline const char* findByteByWords(const char* p, size_t length, unsigned char byte) {
  const char* end = p + length;
  size_t head = toWordBoundary(p);
  for (const char* stop = length < head ? end : p + head; p < stop; ++p) {
    if (static_cast<unsigned char>(*p) == byte) return p;
  }
  // Four words to a test, then the word that holds the byte.
  const ScanConstants k = scanConstants();
  const ScanWord pattern = inRegister(kByteOnes * byte);
  if (static_cast<size_t>(end - p) >= 4 * kScanWordSize) {
    for (const char* last = end - 4 * kScanWordSize; p <= last; p += 4 * kScanWordSize) {
      ScanWord a = loadAlignedWord(p) ^ pattern;
      ScanWord b = loadAlignedWord(p + kScanWordSize) ^ pattern;
      ScanWord c = loadAlignedWord(p + 2 * kScanWordSize) ^ pattern;
      ScanWord d = loadAlignedWord(p + 3 * kScanWordSize) ^ pattern;
      ScanWord found =
          anyZeroByte(a, k) | anyZeroByte(b, k) | anyZeroByte(c, k) | anyZeroByte(d, k);
      if (found != 0) break;
    }
  }
  for (; static_cast<size_t>(end - p) >= kScanWordSize; p += kScanWordSize) {
    ScanWord flags = zeroByteTops(loadAlignedWord(p) ^ pattern, k);
    if (flags != 0) return p + firstTop(flags);
  }
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) == byte) return p;
  }
  return nullptr;
}

inline const char* findByte(const char* p, size_t length, unsigned char byte) {
#if defined(QUARN_LINE_SCAN_MEMCHR)
  return static_cast<const char*>(memchr(p, byte, length));
#else
  return findByteByWords(p, length, byte);
#endif
}

// The first line feed of the `length` bytes at p, nullptr when there is none:
// the one scan over every byte of a schedule.
inline const char* findLineFeed(const char* p, size_t length) { return findByte(p, length, '\n'); }

// The first NUL, the same way: a text ends at one.
inline const char* findNul(const char* p, size_t length) { return findByte(p, length, 0); }

#endif
