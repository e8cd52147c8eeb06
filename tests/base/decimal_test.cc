// SPDX-License-Identifier: MIT
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks number parsing on two answers at once: the value, and where reading stopped. Table rows
// state both, then strtod or strtoll is asked for the same text, which for doubles relies on a
// numeric locale with a decimal point. The last test switches LC_NUMERIC for the whole process, so
// it has to restore it before leaving.
struct DoubleCase {
  const char* text;
  double want;
  int consumed;  // bytes up to *end; 0 when no number was found
};
// Leading white space counts as consumed only if a number follows: the second row is 7 blanks plus
// 4 characters, 11, while three blanks alone give 0. An exponent without digits is given back, so
// "1e+" consumes 1. Overflow and underflow still consume the whole number.
const DoubleCase kDoubleCases[] = {
    {"3.5", 3.5, 3},
    {"  \t\n\v\f\r2.25x", 2.25, 11},
    {"+7", 7, 2},
    {"-0.5e1", -5, 6},
    {".5", 0.5, 2},
    {"5.", 5, 2},
    {"1e", 1, 1},
    {"1e+", 1, 1},
    {"1E-2", 0.01, 4},
    {"12abc", 12, 2},
    {"2,5", 2, 1},   // a comma never continues a number
    {"0x10", 0, 1},  // no hexadecimal forms
    {"", 0, 0},
    {"   ", 0, 0},
    {"abc", 0, 0},
    {".", 0, 0},
    {"-", 0, 0},
    {"+-1", 0, 0},
    {"--1", 0, 0},
    {"- 1", 0, 0},
    {".e1", 0, 0},
    {"0.1", 0.1, 3},
    {"1e400", HUGE_VAL, 5},
    {"-1e400", -HUGE_VAL, 6},
    {"1e-400", 0, 6},
    {"0.000001e-400", 0, 13},
    {"100000e-330", 0, 11},
    {"inf", HUGE_VAL, 3},
    {"-Infinity", -HUGE_VAL, 9},
    {"infx", HUGE_VAL, 3},
};

TEST(Decimal, ToDoubleTable) {
  for (const DoubleCase& c : kDoubleCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const char* end = nullptr;
    double got = tavu::decimal_to_double(c.text, &end);
    // Zero and negative zero compare equal here, so the sign of a zero is tested separately with
    // signbit.
    EXPECT_EQ(c.want, got);
    EXPECT_EQ(c.consumed, end - c.text);
    // The C library, in the C locale, agrees on both, except that it
    // also reads hexadecimal forms.
    if (std::strchr(c.text, 'x') == c.text + 1) continue;
    // Only "0x10" was skipped, its x being at index 1; "infx" has it at index 3 and is still
    // compared.
    char* c_end = nullptr;
    EXPECT_EQ(std::strtod(c.text, &c_end), got);
    EXPECT_EQ(c_end, end);
  }
}

TEST(Decimal, ToDoubleSpecialValues) {
  const char* end = nullptr;
  // NaN is unequal even to itself, so it cannot be a table row.
  EXPECT_TRUE(std::isnan(tavu::decimal_to_double(" nan", &end)));
  EXPECT_EQ(4, end - " nan" + 0);
  EXPECT_TRUE(std::signbit(tavu::decimal_to_double("-0", nullptr)));
  EXPECT_TRUE(std::signbit(tavu::decimal_to_double("-1e-400", nullptr)));
  // Denormals come back as they are.
  EXPECT_EQ(std::strtod("4.9406564584124654e-324", nullptr),
            tavu::decimal_to_double("4.9406564584124654e-324", nullptr));
  // Null text reads as zero and must overwrite end, which still points into the " nan" text.
  EXPECT_EQ(0.0, tavu::decimal_to_double(nullptr, &end));
  EXPECT_EQ(nullptr, end);
}

TEST(Decimal, ToDoubleRoundsCorrectly) {
  // Halfway and long-mantissa cases that naive digit accumulation gets wrong.
  const char* texts[] = {
      "9007199254740993", "2.2250738585072011e-308", "0.30000000000000004",
      "123456789012345678901234567890", "1.7976931348623157e308"};
  // The first text is 2^53 + 1, halfway between two doubles; rounding half to even gives
  // 9007199254740992.
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(std::strtod(t, nullptr), tavu::decimal_to_double(t, nullptr));
  }
}

struct LongCase {
  const char* text;
  long long want;
  int consumed;
};
// Out-of-range values saturate, yet the remaining digits are still consumed, so the 23 nines end
// at "abc". LLONG_MIN itself is in range although its magnitude exceeds LLONG_MAX by one.
// 18446744073709551616 is 2^64, which would wrap to 0 in a 64-bit accumulator.
const LongCase kLongCases[] = {
    {"42", 42, 2},
    {"  -17x", -17, 5},
    {"+3", 3, 2},
    {"\n\t 200", 200, 6},
    {"2, 4", 2, 1},
    {"3.9", 3, 1},
    {"0x1F", 0, 1},
    {"", 0, 0},
    {"x", 0, 0},
    {"-", 0, 0},
    {"+", 0, 0},
    {"+-5", 0, 0},
    {"-+5", 0, 0},
    {"- 5", 0, 0},
    {"9223372036854775807", LLONG_MAX, 19},
    {"9223372036854775808", LLONG_MAX, 19},
    {"-9223372036854775808", LLONG_MIN, 20},
    {"-9223372036854775809", LLONG_MIN, 20},
    {"99999999999999999999999abc", LLONG_MAX, 23},
    {"-99999999999999999999999abc", LLONG_MIN, 24},
    {"-0", 0, 2},
    {"1844674407370955161", 1844674407370955161LL, 19},
    {"18446744073709551616", LLONG_MAX, 20},
    {"007", 7, 3},
};

TEST(Decimal, ToLongTable) {
  for (const LongCase& c : kLongCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const char* end = nullptr;
    long long got = tavu::decimal_to_long(c.text, &end);
    EXPECT_EQ(c.want, got);
    EXPECT_EQ(c.consumed, end - c.text);
    char* c_end = nullptr;
    // Base 10 is explicit because base 0 would read "0x1F" as 31; this way no row needs skipping.
    EXPECT_EQ(std::strtoll(c.text, &c_end, 10), got);
    EXPECT_EQ(c_end, end);
  }
}

TEST(Decimal, CallerLocaleDoesNotMatter) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE",
                         "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8",
                         "nl_NL.UTF-8"};
  // Copied into a string because a later setlocale call may overwrite the returned text.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* chosen = nullptr;
  for (const char* n : names) {
    // Accepting the name is not enough: strtod must really read "1,5" as 1.5 under the locale just
    // set.
    if (std::setlocale(LC_NUMERIC, n) != nullptr &&
        std::strtod("1,5", nullptr) == 1.5) {
      chosen = n;
      break;
    }
  }
  if (chosen == nullptr) {
    // A name may have been accepted without having a decimal comma, so the locale is restored
    // before the skip returns.
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  SCOPED_TRACE(chosen);
  const char* end = nullptr;
  // EXPECT_ rather than ASSERT_ lets a failure still reach the restoring call at the end.
  EXPECT_EQ(1.5, tavu::decimal_to_double("1.5", &end));
  EXPECT_EQ('\0', *end);
  EXPECT_EQ(1.0, tavu::decimal_to_double("1,5", &end));
  EXPECT_EQ(',', *end);
  EXPECT_EQ(12, tavu::decimal_to_long("12,5", nullptr));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
