// SPDX-License-Identifier: MIT
#include "epgindex/decimal.h"

namespace {

// strtol's white space in the C locale: space, \t, \n, \v, \f and \r.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

const char kDecimalPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int32_t parseNumber(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && isSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Past 2^31 the result is clamped anyway: the value stops growing there,
  // so that endless digits cannot overflow it.
  constexpr uint64_t kBeyond = uint64_t{1} << 31;
  uint64_t value = 0;
  // Nine digits cannot reach 2^31: no clamping needed for them.
  const char* fast = end - p > 9 ? p + 9 : end;
  unsigned digit = 0;
  while (p < fast && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9) {
    value = value * 10 + digit;
    ++p;
  }
  if (p == fast) {
    for (; p < end; ++p) {
      digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9) break;
      value = value * 10 + digit;
      if (value > kBeyond) value = kBeyond + 1;
    }
  }
  if (negative) return value >= kBeyond ? INT32_MIN : -static_cast<int32_t>(value);
  return value >= kBeyond ? INT32_MAX : static_cast<int32_t>(value);
}

const char* readLongNumber(const char* p, const char* end, uint32_t value, int32_t* number) {
  // Past 2^31 the value stops growing: endless digits cannot overflow it.
  constexpr uint64_t kBeyond = uint64_t{1} << 31;
  uint64_t wide = value;
  for (; p < end; ++p) {
    unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) break;
    wide = wide * 10 + digit;
    if (wide > kBeyond) wide = kBeyond;
  }
  *number = wide >= kBeyond ? INT32_MAX : static_cast<int32_t>(wide);
  return p;
}

char* putDecimal(char* out, int64_t value) {
  if (static_cast<uint64_t>(value) <= UINT32_MAX) {
    return putUint32(out, static_cast<uint32_t>(value));
  }
  return formatInt64(out, value);
}

char* formatInt64(char* out, int64_t value) {
  if (value < 0) *out++ = '-';
  // Unsigned arithmetic, so that the most negative value has a magnitude too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (magnitude <= UINT32_MAX) return putUint32(out, static_cast<uint32_t>(magnitude));
  static const uint64_t kPowers[] = {
      1ULL,
      10ULL,
      100ULL,
      1000ULL,
      10000ULL,
      100000ULL,
      1000000ULL,
      10000000ULL,
      100000000ULL,
      1000000000ULL,
      10000000000ULL,
      100000000000ULL,
      1000000000000ULL,
      10000000000000ULL,
      100000000000000ULL,
      1000000000000000ULL,
      10000000000000000ULL,
      100000000000000000ULL,
      1000000000000000000ULL,
      10000000000000000000ULL,
  };
  // The digit count from the bit length (1233 / 4096 is just under log10 2),
  // corrected by one comparison. Setting the low bit changes no digit count
  // and gives the bit count a non-zero value.
  uint64_t odd = magnitude | 1;
  size_t guess = static_cast<size_t>((64 - __builtin_clzll(odd)) * 1233) >> 12;
  size_t digits = guess + (odd >= kPowers[guess] ? 1 : 0);
  // From the last digit backwards, four digits to a division.
  char* end = out + digits;
  char* p = end;
  while (magnitude >= 10000) {
    uint64_t rest = magnitude / 10000;
    size_t four = static_cast<size_t>(magnitude - rest * 10000);
    magnitude = rest;
    p -= 4;
    memcpy(p, kDecimalPairs + 2 * (four / 100), 2);
    memcpy(p + 2, kDecimalPairs + 2 * (four % 100), 2);
  }
  size_t small = static_cast<size_t>(magnitude);
  if (small >= 100) {
    p -= 2;
    memcpy(p, kDecimalPairs + 2 * (small % 100), 2);
    small /= 100;
  }
  if (small >= 10) {
    memcpy(p - 2, kDecimalPairs + 2 * small, 2);
  } else {
    p[-1] = static_cast<char>('0' + small);
  }
  return end;
}
