// SPDX-License-Identifier: MIT
#include "epgindex/decimal.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/case_name.h"

namespace {

// --- parseNumber -----------------------------------------------------------

struct NumberCase {
  const char* name;
  std::string text;
  int32_t value;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, ReadsLikeStrtolClampedTo32Bits) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(c.value, parseNumber(c.text.data(), c.text.size()));
  // strtol on the same text as a C string is the model.
  long long model = strtoll(c.text.c_str(), nullptr, 10);
  if (model > INT32_MAX) model = INT32_MAX;
  if (model < INT32_MIN) model = INT32_MIN;
  EXPECT_EQ(model, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseNumberTest,
    ::testing::Values(NumberCase{"Plain", "330", 330}, NumberCase{"Plus", "+12", 12},
                      NumberCase{"Minus", "-90", -90}, NumberCase{"MinusZero", "-0", 0},
                      NumberCase{"LeadingZeros", "0000042", 42}, NumberCase{"Empty", "", 0},
                      NumberCase{"Letters", "abc", 0}, NumberCase{"DigitsThenLetters", "12ab3", 12},
                      NumberCase{"SignOnly", "-", 0}, NumberCase{"TwoSigns", "+-5", 0},
                      NumberCase{"SpaceAfterSign", "- 5", 0},
                      NumberCase{"CLocaleWhiteSpace", " \t\n\v\f\r7", 7},
                      NumberCase{"LineFeedAfter", "15\n", 15},
                      NumberCase{"Max", "2147483647", INT32_MAX},
                      NumberCase{"Min", "-2147483648", INT32_MIN},
                      NumberCase{"JustOverMax", "2147483648", INT32_MAX},
                      NumberCase{"JustUnderMin", "-2147483649", INT32_MIN},
                      NumberCase{"BeyondLong", "99999999999999999999999", INT32_MAX},
                      NumberCase{"EndlessDigits", std::string(20000, '9'), INT32_MAX},
                      NumberCase{"EndlessNegative", "-" + std::string(20000, '8'), INT32_MIN},
                      NumberCase{"NulEnds", std::string("12") + '\0' + "34", 12},
                      NumberCase{"NulBeforeDigits", std::string(" ") + '\0' + "5", 0},
                      NumberCase{"StartTime", "1767225600", 1767225600},
                      NumberCase{"NineDigits", "999999999", 999999999},
                      NumberCase{"TenDigitsJustBelowTheClamp", "2147483646", 2147483646},
                      NumberCase{"ElevenDigits", "17672256001", INT32_MAX},
                      NumberCase{"EightDigitsThenLetters", "12345678x", 12345678},
                      NumberCase{"LeadingZerosOfTen", "0000000060", 60}),
    CaseName());

// readNumber: parseNumber's value, and where its digits end. The text is
// given in a buffer of exactly its size (a read past it is caught by the
// sanitizer), then with more bytes behind it (the word reads), cut at every
// length up to 40 and whole.
TEST_P(ParseNumberTest, ReadNumberGivesTheSameValueAndTheDigitsEnd) {
  const NumberCase& c = GetParam();
  for (const std::string& behind : {std::string(), std::string(" 1800\nT title\n")}) {
    const std::string text = c.text + behind;
    for (size_t length = 0; length <= text.size(); ++length) {
      if (length > 40 && length < text.size()) continue;
      std::unique_ptr<char[]> bytes(new char[length + 1]);
      memcpy(bytes.get(), text.data(), length);
      int32_t value = 12345;
      const char* end = readNumber(bytes.get(), bytes.get() + length, &value);
      ASSERT_EQ(parseNumber(bytes.get(), length), value) << c.name << " " << length;
      size_t digits = 0;
      while (digits < length && text[digits] >= '0' && text[digits] <= '9') ++digits;
      ASSERT_EQ(bytes.get() + digits, end) << c.name << " " << length;
    }
  }
}

TEST(ParseNumber, StopsAtItsLength) {
  EXPECT_EQ(12, parseNumber("12345", 2));
  EXPECT_EQ(0, parseNumber("   7", 3));
  EXPECT_EQ(0, parseNumber("-7", 1));
}

// --- writing -----------------------------------------------------------------

std::string format(int64_t value) {
  char out[20];
  return std::string(out, formatInt64(out, value));
}

TEST(FormatInt64, WritesPlainDecimal) {
  EXPECT_EQ("0", format(0));
  EXPECT_EQ("7", format(7));
  EXPECT_EQ("-1", format(-1));
  EXPECT_EQ("1000", format(1000));
  EXPECT_EQ("128849018820", format(128849018820LL));
  EXPECT_EQ("9223372036854775807", format(INT64_MAX));
  EXPECT_EQ("-9223372036854775808", format(INT64_MIN));
}

TEST(FormatInt64, MatchesPrintfAtEveryDigitCountAndBetween) {
  std::vector<int64_t> values = {INT64_MIN, INT64_MIN + 1, INT64_MAX - 1};
  for (int64_t power = 1; power <= INT64_MAX / 10; power *= 10) {
    for (int64_t near : {power - 1, power, power + 1, power * 10 - 1}) {
      values.push_back(near);
      values.push_back(-near);
    }
  }
  // Values below 2^32 take a path of their own: a sweep across it, and its edge.
  for (int64_t value = 0; value <= UINT32_MAX; value += 65521) {
    values.push_back(value);
    values.push_back(-value);
  }
  for (int64_t near : {int64_t{UINT32_MAX} - 1, int64_t{UINT32_MAX}, int64_t{UINT32_MAX} + 1}) {
    values.push_back(near);
    values.push_back(-near);
  }
  uint64_t random = 12345;
  for (int i = 0; i < 10000; ++i) {
    random = random * 6364136223846793005ULL + 1442695040888963407ULL;
    values.push_back(static_cast<int64_t>(random) >> (i % 64));
  }
  for (int64_t value : values) {
    char expected[32];
    snprintf(expected, sizeof expected, "%" PRId64, value);
    ASSERT_EQ(expected, format(value)) << value;
  }
}

// The form written on 32-bit CPUs, tried here on every CPU: every value
// below 2^20, around each power of ten, and nine- and ten-digit values whose
// last eight digits have leading zeros (rounded up, or they lose their last
// digit) or none.
TEST(PutUint32Narrow, MatchesPrintf) {
  std::vector<uint32_t> values;
  for (uint32_t value = 0; value < (1u << 20); ++value) values.push_back(value);
  for (uint64_t power = 10; power <= UINT32_MAX; power *= 10) {
    for (uint64_t near = power - 1000; near <= power + 1000 && near <= UINT32_MAX; ++near) {
      values.push_back(static_cast<uint32_t>(near));
    }
  }
  for (uint64_t lead = 1; lead <= 42; ++lead) {
    for (uint64_t rest : {0, 1, 9, 10, 99, 100, 999999, 1000000, 1000001, 99999999}) {
      uint64_t value = lead * 100000000 + rest;
      if (value <= UINT32_MAX) values.push_back(static_cast<uint32_t>(value));
    }
  }
  for (uint64_t value = 0; value <= UINT32_MAX; value += 9973)
    values.push_back(static_cast<uint32_t>(value));
  values.push_back(UINT32_MAX);
  for (uint32_t value : values) {
    char out[16];
    memset(out, '#', sizeof out);
    char expected[16];
    snprintf(expected, sizeof expected, "%" PRIu32, value);
    char* end = putUint32Narrow(out, value);
    ASSERT_EQ(expected, std::string(out, end)) << value;
    ASSERT_EQ('#', out[10]) << value;
  }
}

TEST(PutDecimal, MatchesPrintfAndWritesNoFurtherThanItsRoom) {
  // Every digit count, the edges of the inline form and a sweep across it;
  // what lies past the room of a number stays as it was.
  std::vector<int64_t> values = {0,          99999999,   100000000, 999999999, 1000000000,
                                 4294967295, 4294967296, -1,        -100000000};
  for (int64_t value = 1; value <= UINT32_MAX; value = value * 10 + 7) values.push_back(value);
  for (int64_t value = 0; value <= UINT32_MAX; value += 999983) values.push_back(value);
  for (int64_t value : values) {
    char out[DECIMAL_MAX + 8];
    memset(out, '#', sizeof out);
    char expected[32];
    snprintf(expected, sizeof expected, "%" PRId64, value);
    char* end = putDecimal(out, value);
    ASSERT_EQ(expected, std::string(out, end)) << value;
    ASSERT_EQ(std::string(8, '#'), std::string(out + DECIMAL_MAX, 8)) << value;
  }
}

}  // namespace
