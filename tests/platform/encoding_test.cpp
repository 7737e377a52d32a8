/*
 * Checks the conversions between Windows-1252 and UTF-8 in both directions, including input that
 * has no counterpart or is malformed.
 */
#include "platform/encoding.h"

#include <gtest/gtest.h>

TEST(Encoding, Cp1252SpecialsBecomeTheirUnicodeCharacters) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\xB0", "\xC2\xB0"},          // degree sign
      {"\xB1", "\xC2\xB1"},          // plus-minus
      {"\xB5", "\xC2\xB5"},          // micro
      {"\xC5", "\xC3\x85"},          // A with ring (Angstrom)
      {"\x92", "\xE2\x80\x99"},      // right single quote
      {"\x80", "\xE2\x82\xAC"},      // euro
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(platform::Utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(Encoding, EveryByteSurvivesARoundTrip) {
  std::string all;
  // Zero is left out, but the range includes 0x81 and the other bytes Windows-1252 leaves
  // undefined, which must survive too.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(platform::Utf8ToCp1252(platform::Cp1252ToUtf8(all)), all);
}

TEST(Encoding, UnrepresentableAndMalformedInput) {
  EXPECT_EQ(platform::Utf8ToCp1252("\xE4\xB8\xAD"), "?");  // a CJK character
  // The stray byte passes through unchanged. The literal is split because the b would otherwise be
  // read as part of the hex escape.
  EXPECT_EQ(platform::Utf8ToCp1252("a\xFF" "b"), "a\xFF" "b");
}
