// SPDX-License-Identifier: MIT
#include "inputs/source_kind.h"

#include "gtest/gtest.h"

namespace {

// Only the first five characters count, and case counts too. Texts shorter than five, "https:"
// with 's' fifth, a leading space, or ';' in place of ':' all give SOURCE_NONE; anything may
// follow a matching prefix.
TEST(SourceKind, FirstFiveCharacters) {
  struct Case {
    const char* text;
    SourceKind kind;
  } cases[] = {
      {"", SOURCE_NONE},
      {"-", SOURCE_NONE},
      {"http", SOURCE_NONE},
      {"http:", SOURCE_HTTP},
      {"http://x/", SOURCE_HTTP},
      {"https://x/", SOURCE_NONE},
      {"HTTP:", SOURCE_NONE},
      {"tsid:044ah-1:0:1:238d:44a:1:c00000:0:0:0:", SOURCE_TSID},
      {"tsid", SOURCE_NONE},
      {"otid:", SOURCE_OTID},
      {"otid:anything at all", SOURCE_OTID},
      {" tsid:", SOURCE_NONE},
      {"tsid;", SOURCE_NONE},
      {"file:", SOURCE_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, sourceKind(c.text)) << '"' << c.text << '"';
  EXPECT_EQ(SOURCE_NONE, sourceKind(nullptr));
}

}  // namespace
