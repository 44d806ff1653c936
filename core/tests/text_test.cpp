/*
 * Checks the text helpers: slugs turned into display names, strings sorted by UTF-16 code units,
 * and UTF-8 decoded to UTF-16.
 */
#include <gtest/gtest.h>

#include "vesko/text.hpp"

using namespace vesko;

TEST(DisplayName, TitleFromSlug) {
  struct Case {
    const char* slug;
    const char* name;
  };
  // Each underscore becomes one space, and a letter after any non-word byte is upper-cased, as
  // after the dot or the é bytes; digits are word characters, so 4th stays lower.
  const Case cases[] = {
      {"bastians_rest", "Bastians Rest"},
      {"kel", "Kel"},
      {"", ""},
      {"a__b", "A  B"},
      {"x9_4th_moon", "X9 4th Moon"},
      {"already-Upper", "Already-Upper"},
      {"new.world", "New.World"},
      {"caf\xC3\xA9_ost", "Caf\xC3\xA9 Ost"},
      {"\xC3\xA9toile", "\xC3\xA9Toile"},  // é is not a word character
  };
  for (const auto& c : cases) EXPECT_EQ(display_name(c.slug), c.name) << c.slug;
}

TEST(Utf16Order, SortsByCodeUnitsNotCodePoints) {
  // U+FF21 sorts after U+1F600 by code point, but before it by UTF-16 units.
  std::vector<std::string> texts{"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "b", "B", "a"};
  sort_utf16(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}));
}

TEST(Utf16, InvalidBytesBecomeReplacementCharacters) {
  // The literal is split so the hex escape stops at \xFF instead of also taking the b.
  EXPECT_EQ(to_utf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(to_utf16("\xC3"), u"\uFFFD");
  EXPECT_EQ(to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}
