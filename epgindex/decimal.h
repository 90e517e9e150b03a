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

// More than ten digits, the first nine making `value` and the rest from p
// on: the number, clamped; returns the byte after its digits.
const char* readLongNumber(const char* p, const char* end, uint32_t value, int32_t* number);

// The number at [p, end) as parseNumber reads it, in *number; returns the
// byte after its digits when p holds a digit, else p: no space or NUL lies
// between them. Plain digits, nearly every number of a schedule, are read
// here; anything else by parseNumber.
inline const char* readNumber(const char* p, const char* end, int32_t* number) {
  const char* digits = p;
  uint32_t value = 0;
#if UINTPTR_MAX > 0xFFFFFFFFu
  // Eight bytes at once where they are there to read.
  if (end - p >= 8) {
    uint64_t eight;
    size_t count = leadingDigits(loadWord(p), &eight);
    if (count == 0) {
      *number = parseNumber(p, static_cast<size_t>(end - p));
      return p;
    }
    p += count;
    if (count < 8) {
      *number = static_cast<int32_t>(eight);
      return p;
    }
    // Two more digits at most in 64 bits; past ten, the long way.
    for (int more = 0; more < 2 && p < end; ++more, ++p) {
      unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9) break;
      eight = eight * 10 + digit;
    }
    if (p < end && static_cast<unsigned char>(*p) - static_cast<unsigned>('0') <= 9) {
      return readLongNumber(p - 1, end, static_cast<uint32_t>(eight / 10), number);
    }
    *number = eight > INT32_MAX ? INT32_MAX : static_cast<int32_t>(eight);
    return p;
  }
#else
  // A digit at a time in 32 bits, without a test of the bound while nine
  // digits and what follows them are there to read.
  if (end - p >= 10) {
    uint32_t digit = static_cast<unsigned char>(p[0]) - static_cast<uint32_t>('0');
    if (digit > 9) {
      *number = parseNumber(p, static_cast<size_t>(end - p));
      return p;
    }
    value = digit;
    size_t count = 1;
    for (; count < 9; ++count) {
      digit = static_cast<unsigned char>(p[count]) - static_cast<uint32_t>('0');
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    p += count;
    if (count < 9) {
      *number = static_cast<int32_t>(value);
      return p;
    }
  }
#endif
  // A digit at a time, in 32 bits: nine digits always fit.
  const char* fast = end - digits > 9 ? digits + 9 : end;
  for (; p < fast; ++p) {
    uint32_t digit = static_cast<unsigned char>(*p) - static_cast<uint32_t>('0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (p == digits) {
    *number = parseNumber(p, static_cast<size_t>(end - p));
    return p;
  }
  if (p == digits + 9 && p < end) {
    // A tenth digit is tested against the clamp; more take the long way.
    uint32_t digit = static_cast<unsigned char>(*p) - static_cast<uint32_t>('0');
    if (digit <= 9) {
      if (end - p > 1 && static_cast<unsigned char>(p[1]) - static_cast<unsigned>('0') <= 9) {
        return readLongNumber(p, end, value, number);
      }
      ++p;
      value = value > 214748364 || (value == 214748364 && digit > 7) ? uint32_t{INT32_MAX}
                                                                     : value * 10 + digit;
    }
  }
  *number = static_cast<int32_t>(value);
  return p;
}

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

// On 32-bit CPUs the same with 32-bit fractions, each pair of digits the top
// word of one 32 x 32-bit product: a value below 100^(pairs + 1) (pairs 1 to
// 3) times 2^(32 + shift) / 100^pairs has its leading digits above bit
// 32 + shift and the rest as a fraction below. The shift keeps the factor in
// 32 bits; rounded up, the factor leaves the fraction too large by less than
// a digit's worth for every such value (the tests try them all). Values
// below 100^pairs written with leading zeros are too small for the factor's
// excess to make up for the bits shifted out: those are rounded up.
template <size_t pairs>
struct NarrowScaled {
  static constexpr int kShift = pairs == 1 ? 6 : pairs == 2 ? 12 : 16;
  static constexpr uint64_t kFactor = (uint64_t{1} << (32 + kShift)) / hundredPower(pairs) + 1;
  static_assert(pairs >= 1 && pairs <= 3 && kFactor <= UINT32_MAX, "a 32-bit factor");
  uint32_t lead;
  uint32_t fraction;
  explicit NarrowScaled(uint32_t value, bool roundUp = false) {
    uint64_t scaled = uint64_t{value} * static_cast<uint32_t>(kFactor);
    if (roundUp) scaled += (uint64_t{1} << kShift) - 1;
    lead = static_cast<uint32_t>(scaled >> (32 + kShift));
    fraction = static_cast<uint32_t>(scaled >> kShift);
  }
  // The pairs of the fraction at out; returns their end.
  char* putFraction(char* out) const {
    uint32_t rest = fraction;
    // 100 held in a register, for a 32 x 32-bit product: with the constant
    // the compiler builds the 64-bit product by shifts and adds.
    uint32_t hundred = 100;
    __asm__("" : "+r"(hundred));
    for (size_t i = 0; i < pairs; ++i) {
      uint64_t next = uint64_t{rest} * hundred;
      memcpy(out + 2 * i, kDecimalPairs + 2 * static_cast<size_t>(next >> 32), 2);
      rest = static_cast<uint32_t>(next);
    }
    return out + 2 * pairs;
  }
};

// One digit, or two for values from 10 to 99.
inline char* putSmall(char* out, uint32_t value) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  memcpy(out, kDecimalPairs + 2 * size_t{value}, 2);
  return out + 2;
}

// A value below 100^(pairs + 1), no leading zeros.
template <size_t pairs>
inline char* putNarrowPairs(char* out, uint32_t value) {
  NarrowScaled<pairs> scaled(value);
  return scaled.putFraction(putSmall(out, scaled.lead));
}

// Any 32-bit value that way: nine and ten digits as the leading one or two
// and eight more, leading zeros included.
inline char* putUint32Narrow(char* out, uint32_t value) {
  if (value < 100000000) {
    if (value < 100) return putSmall(out, value);
    if (value < 10000) return putNarrowPairs<1>(out, value);
    if (value < 1000000) return putNarrowPairs<2>(out, value);
    return putNarrowPairs<3>(out, value);
  }
  uint32_t lead = value / 100000000;
  NarrowScaled<3> rest(value - lead * 100000000, true);
  out = putSmall(out, lead);
  memcpy(out, kDecimalPairs + 2 * size_t{rest.lead}, 2);
  return rest.putFraction(out + 2);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
inline char* putUint32(char* out, uint32_t value) { return putUint32Narrow(out, value); }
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
