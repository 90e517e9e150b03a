// SPDX-License-Identifier: MIT
// Decimal numbers as schedule lines give them and index lines write them,
// and the eight-bytes-at-a-time helpers that reading them is built on. Byte
// order is the same on every target: the byte at the lowest address is a
// word's lowest.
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
#if UINTPTR_MAX == 0xFFFFFFFFu
// On 32-bit CPUs a digit at a time, in 32 bits: nine digits always fit, a
// tenth is tested against the clamp.
inline const char* quickNumber(const char* p, int32_t* number) {
  uint32_t value = static_cast<unsigned char>(p[0]) - static_cast<uint32_t>('0');
  if (value > 9) return nullptr;
  size_t count = 1;
  for (; count < 9; ++count) {
    uint32_t digit = static_cast<unsigned char>(p[count]) - static_cast<uint32_t>('0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (count == 9) {
    uint32_t digit = static_cast<unsigned char>(p[9]) - static_cast<uint32_t>('0');
    if (digit <= 9) {
      ++count;
      value =
          value > 214748364 || (value == 214748364 && digit > 7) ? INT32_MAX : value * 10 + digit;
    }
  }
  *number = static_cast<int32_t>(value);
  return p + count;
}
#else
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
#endif

// --- writing --------------------------------------------------------------------

// "00" to "99".
extern const char kDecimalPairs[201];

// Values below 2^32, most of what the indexes hold, are written without a
// division or a loop. The value times 2^57 / 100^pairs has its leading one or
// two digits in the top bits and the rest as a binary fraction below them;
// each multiplication of the fraction by 100 brings the next two digits up.
// The factor is rounded up, which leaves the fraction too large by less than
// 1 / 100^pairs for any value below 2^32: too little to change a digit.
constexpr int kScaleShift = 57;
constexpr uint64_t kFraction = (uint64_t{1} << kScaleShift) - 1;

constexpr uint64_t hundredPower(size_t pairs) {
  return pairs == 0 ? 1 : 100 * hundredPower(pairs - 1);
}

// The next `pairs` pairs of digits from the fraction of `scaled`.
template <size_t pairs>
inline void putFractionPairs(char* out, uint64_t scaled) {
  if constexpr (pairs > 0) {
    scaled = (scaled & kFraction) * 100;
    memcpy(out, kDecimalPairs + 2 * (scaled >> kScaleShift), 2);
    putFractionPairs<pairs - 1>(out + 2, scaled);
  }
}

// A value of 2 * pairs + 1 or 2 * pairs + 2 digits.
template <size_t pairs>
inline char* putPairs(char* out, uint32_t value) {
  constexpr uint64_t kFactor = (uint64_t{1} << kScaleShift) / hundredPower(pairs) + 1;
  uint64_t scaled = uint64_t{value} * kFactor;
  size_t lead = static_cast<size_t>(scaled >> kScaleShift);
  if (lead < 10) {
    *out++ = static_cast<char>('0' + lead);
  } else {
    memcpy(out, kDecimalPairs + 2 * lead, 2);
    out += 2;
  }
  putFractionPairs<pairs>(out, scaled);
  return out + 2 * pairs;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// On 32-bit CPUs the 64-bit products above cost several multiplications
// each: the digit count by comparisons, then pairs from the end, each by a
// 32-bit division by 100 (a multiplication).
inline char* putUint32(char* out, uint32_t value) {
  size_t digits = value < 100000       ? (value < 100     ? (value < 10 ? 1 : 2)
                                          : value < 10000 ? (value < 1000 ? 3 : 4)
                                                          : 5)
                  : value < 10000000   ? (value < 1000000 ? 6 : 7)
                  : value < 1000000000 ? (value < 100000000 ? 8 : 9)
                                       : 10;
  char* end = out + digits;
  char* p = end;
  while (value >= 100) {
    uint32_t rest = value / 100;
    p -= 2;
    memcpy(p, kDecimalPairs + 2 * (value - rest * 100), 2);
    value = rest;
  }
  if (value >= 10) {
    memcpy(p - 2, kDecimalPairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}
#else
inline char* putUint32(char* out, uint32_t value) {
  if (value < 100) {
    if (value < 10) {
      *out = static_cast<char>('0' + value);
      return out + 1;
    }
    memcpy(out, kDecimalPairs + 2 * size_t{value}, 2);
    return out + 2;
  }
  if (value < 1000000) return value < 10000 ? putPairs<1>(out, value) : putPairs<2>(out, value);
  return value < 100000000 ? putPairs<3>(out, value) : putPairs<4>(out, value);
}
#endif

// printf's "%ld" for 64-bit values on every target, at out, which has room
// for DECIMAL_MAX bytes; returns the end.
char* formatInt64(char* out, int64_t value);

// The same, quicker for the usual values: no sign and below 2^32. One copy
// for every number of the indexes: they are few for the bytes read.
char* putDecimal(char* out, int64_t value);

#endif
