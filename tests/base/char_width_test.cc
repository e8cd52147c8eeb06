// SPDX-License-Identifier: MIT
// Tests of the character-width tables, the charset names and the ASCII
// helpers shared by every module.
#include "base/char_width.h"

#include <gtest/gtest.h>

#include <string>

#include "tavu_ext.h"

namespace {

// Literal rows of inputs and expected answers drive most of these tests. A loop walks the rows,
// SCOPED_TRACE names the current one, and the EXPECT_ macros let later rows run after a mismatch.
// The letter and digit test computes its expectations for all 256 byte values instead. The row
// arrays are constant and buffers are local, so the tests do not depend on each other's order.
struct WidthCase {
  int byte;
  int utf8;
  int dbcs;
};
// Rows sit at both ends of each run of equal widths: 0xE0 and 0xEF bracket the three-byte UTF-8
// leads, 0x81 and 0xFE the double-byte leads.
const WidthCase kWidthCases[] = {
    {0x00, 1, 1}, {0x41, 1, 1}, {0x7F, 1, 1}, {0x80, 1, 1}, {0x81, 1, 2},
    {0xBF, 1, 2}, {0xC0, 2, 2}, {0xDF, 2, 2}, {0xE0, 3, 2}, {0xEF, 3, 2},
    {0xF0, 4, 2}, {0xF7, 4, 2}, {0xF8, 5, 2}, {0xFB, 5, 2}, {0xFC, 6, 2},
    {0xFD, 6, 2}, {0xFE, 1, 2}, {0xFF, 1, 1},
};

TEST(CharWidth, TablesAtEveryBoundary) {
  for (const WidthCase& c : kWidthCases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(tavu::utf8_widths.width[c.byte], c.utf8);
    EXPECT_EQ(tavu::dbcs_widths.width[c.byte], c.dbcs);
  }
}

struct NameCase {
  const char* name;
  const char* canonical;  // null: not a charset name
};
const NameCase kNameCases[] = {
    {"utf8", "utf8"},   {"UTF-8", "utf8"}, {"uTf8", "utf8"},
    {"gbk", "gbk"},     {"GB2312", "gbk"}, {"Big5", "big5"},
    {"BIG-5", "big5"},  {nullptr, nullptr}, {"", nullptr},
    {"utf", nullptr},   {"utf8 ", nullptr}, {"utf_8", nullptr},
    {"gb18030", nullptr}, {"big", nullptr},
};

TEST(CharWidth, CanonicalNamesAndTheirTables) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    const char* got = tavu::canonical_charset_name(c.name);
    if (c.canonical == nullptr) {
      EXPECT_EQ(got, nullptr);
      // An unknown or null name falls back to the double-byte table, not to a null pointer.
      EXPECT_EQ(tavu::width_table_by_name(c.name), &tavu::dbcs_widths);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.canonical);
    // Only utf8 has its own table; gbk and big5 must return the very same dbcs_widths object, so
    // addresses are compared.
    const bool utf8 = std::string(c.canonical) == "utf8";
    EXPECT_EQ(tavu::width_table_by_name(c.name),
              utf8 ? &tavu::utf8_widths : &tavu::dbcs_widths);
  }
}

TEST(CharWidth, EveryListedNameIsItsOwnCanonicalsCharset) {
  // Each name of the public list gives its canonical name, and the
  // canonical name is itself listed.
#define CHECK_ENTRY(name, canonical)                                   \
  EXPECT_STREQ(tavu::canonical_charset_name(name), canonical) << name; \
  EXPECT_STREQ(tavu::canonical_charset_name(canonical), canonical);
  TAVU_CHARSET_NAMES(CHECK_ENTRY)
#undef CHECK_ENTRY
}

TEST(CharWidth, CaseCopiesTouchOnlyAsciiLetters) {
  // The last four characters are the direct neighbours of the ASCII letter ranges, which an
  // off-by-one range check would change. Source and destination are the same buffer, so copying in
  // place must work.
  char buf[] = "aZ\x80\xE9q-9{`@[";
  tavu::copy_upper(buf, buf);
  EXPECT_STREQ(buf, "AZ\x80\xE9Q-9{`@[");
  tavu::copy_lower(buf, buf);
  EXPECT_STREQ(buf, "az\x80\xE9q-9{`@[");
  // Filling with 'x' makes a missing terminator show up as a wrong third byte.
  char dst[4] = {'x', 'x', 'x', 'x'};
  tavu::copy_upper("ab", dst);
  EXPECT_EQ(std::string(dst, 3), std::string("AB\0", 3));
}

struct EqualCase {
  const char* a;
  const char* b;
  bool equal;
};
// The pairs "@" and "`", "[" and "{", and 0xC4 and 0xE4 differ only in bit 0x20, so a comparison
// that merely masks that bit would wrongly match them.
const EqualCase kEqualCases[] = {
    {"Attrs", "attrs", true},  {"", "", true},          {"a", "", false},
    {"", "a", false},          {"ab", "abc", false},    {"@", "`", false},
    {"[", "{", false},         {"\xC4", "\xE4", false}, {"NoStats", "nostats", true},
};

TEST(CharWidth, EqualityIgnoresOnlyAsciiLetterCase) {
  for (const EqualCase& c : kEqualCases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(tavu::equal_ignoring_ascii_case(c.a, c.b), c.equal);
    EXPECT_EQ(tavu::equal_ignoring_ascii_case(c.b, c.a), c.equal);
    const std::string a = c.a;
    EXPECT_EQ(tavu::equal_ignoring_ascii_case(a.data(), a.size(), c.b),
              c.equal);
  }
  // A counted string never matches past its length, nor through a zero.
  EXPECT_TRUE(tavu::equal_ignoring_ascii_case("SPECIALx", 7, "special"));
  EXPECT_FALSE(tavu::equal_ignoring_ascii_case("ab\0c", 4, "ab"));
}

TEST(CharWidth, LetterAndDigitClasses) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const bool digit = b >= '0' && b <= '9';
    SCOPED_TRACE(b);
    EXPECT_EQ(tavu::is_letter(static_cast<unsigned char>(b)), letter);
    EXPECT_EQ(tavu::is_digit(static_cast<unsigned char>(b)), digit);
    EXPECT_EQ(tavu::is_alnum(static_cast<unsigned char>(b)), letter || digit);
  }
}

}  // namespace
