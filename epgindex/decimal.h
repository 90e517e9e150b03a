// SPDX-License-Identifier: MIT
// Decimal numbers as schedule lines give them and index lines write them,
// and the eight-bytes-at-a-time helpers they are built on. Byte order is the
// same on every target: the byte at the lowest address is a word's lowest.
#ifndef QUARN_EPGINDEX_DECIMAL_H
#define QUARN_EPGINDEX_DECIMAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum : size_t { DECIMAL_MAX = 20 };  // "-9223372036854775808"

// --- bytes eight at a time ----------------------------------------------------

inline uint64_t loadWord(const char* p) {
  uint64_t word;
  memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

inline void storeWord(char* p, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  memcpy(p, &word, sizeof word);
}

constexpr uint64_t kEachByte = 0x0101010101010101ULL;
constexpr uint64_t kTopBits = kEachByte * 0x80;

// The top bit set in each zero byte of a word; a borrow can set it in bytes
// above a zero byte too, never below the lowest one.
inline uint64_t zeroBytes(uint64_t word) { return (word - kEachByte) & ~word & kTopBits; }

// Position of the lowest byte flagged by a mask as above, 8 for none.
inline size_t firstFlagged(uint64_t flags) {
  return flags == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(flags)) / 8;
}

// --- reading --------------------------------------------------------------------

// strtol base 10 over at most `length` bytes (a NUL ends the text sooner),
// clamped to the 32-bit range; 0 when there are no digits.
int32_t parseNumber(const char* text, size_t length);

// How many bytes of a word, from its lowest, are digits (0 to 8), and in
// *value the number they make, computed for all of them at once.
inline size_t leadingDigits(uint64_t word, uint64_t* value) {
  uint64_t x = word ^ (kEachByte * '0');  // digits become 0 to 9, nothing else does
  // A byte over 9 gets its top bit set; a carry can only come from such a
  // byte, so the lowest byte with its top bit set is the first non-digit.
  size_t count = firstFlagged(((x + kEachByte * (0x80 - 10)) | x) & kTopBits);
  if (count == 0) return 0;
  // The digits to the top of the word behind zeros, then pairs, fours and
  // eights combined by multiplications.
  x <<= 8 * (8 - count);
  x = x * 10 + (x >> 8);
  constexpr uint64_t kLanes = 0x000000FF000000FFULL;
  *value =
      ((x & kLanes) * (100 + (1000000ULL << 32)) + ((x >> 16) & kLanes) * (1 + (10000ULL << 32))) >>
      32;
  return count;
}

// The number that up to ten digits at p make, clamped like parseNumber's;
// returns the byte after them, or nullptr when p holds no digit. Eleven bytes
// from p are readable; a caller that finds a digit at the returned byte has
// more than ten digits, for parseNumber.
inline const char* quickNumber(const char* p, int32_t* number) {
  uint64_t value;
  size_t count = leadingDigits(loadWord(p), &value);
  if (count == 0) return nullptr;
  for (; count == 8 || count == 9; ++count) {
    unsigned digit = static_cast<unsigned char>(p[count]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  *number = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  return p + count;
}

// --- writing --------------------------------------------------------------------

// The eight digits of a value below 10^8, leading zeros included, as a word
// whose lowest byte is the first digit; each byte holds 0 to 9. The halves,
// quarters and single digits are split in all lanes at once by
// multiplications that stand for divisions (x * 10486 >> 20 is x / 100 below
// 10^4, x * 103 >> 10 is x / 10 below 100).
inline uint64_t eightDigits(uint32_t value) {
  uint64_t x = uint64_t{value / 10000} | uint64_t{value % 10000} << 32;
  uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  x = hundreds | (x - hundreds * 100) << 16;
  uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | (x - tens * 10) << 8;
}

// A value below 10^8 without leading zeros; writes 8 bytes at out.
inline char* putBelowHundredMillion(char* out, uint32_t value) {
  uint64_t digits = eightDigits(value);
  // Leading zeros are the lowest zero bytes; the last digit always stays.
  size_t zeros = static_cast<size_t>(__builtin_ctzll(digits | uint64_t{1} << 56)) / 8;
  storeWord(out, (digits + kEachByte * '0') >> (8 * zeros));
  return out + 8 - zeros;
}

// printf's "%ld" for 64-bit values on every target, at out, which has room
// for DECIMAL_MAX bytes; returns the end.
char* formatInt64(char* out, int64_t value);

// The same, with the usual values inline: no sign and below 2^32. Writes
// up to 10 bytes past out for them, within the DECIMAL_MAX that a number has.
inline char* putDecimal(char* out, int64_t value) {
  if (static_cast<uint64_t>(value) < 100000000) {
    return putBelowHundredMillion(out, static_cast<uint32_t>(value));
  }
  if (static_cast<uint64_t>(value) <= UINT32_MAX) {
    uint32_t top = static_cast<uint32_t>(value) / 100000000;  // 1 to 42
    if (top >= 10) *out++ = static_cast<char>('0' + top / 10);
    *out++ = static_cast<char>('0' + top % 10);
    storeWord(out, eightDigits(static_cast<uint32_t>(value) % 100000000) + kEachByte * '0');
    return out + 8;
  }
  return formatInt64(out, value);
}

#endif
