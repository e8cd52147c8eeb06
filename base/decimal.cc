// SPDX-License-Identifier: MIT
// base/decimal.cc: decimal conversion for dictionary and rule files.
//
// std::from_chars converts floating-point numbers exactly (correctly
// rounded) and never consults the locale; the wrapper below adds what it
// leaves out of strtod: leading C-locale white space, a '+' sign, and the
// values strtod gives on overflow and underflow. Integers are read digit by
// digit with strtol's saturation. Hexadecimal floating-point forms
// ("0x1p3") are not recognised: they read as the number 0 followed by
// other text, as they would in base-10 integer reading.
#include "base/decimal.h"

#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <system_error>

namespace tavu {

namespace {

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the leading digit of a number that from_chars
// found out of range (digits, optional '.', optional exponent between
// begin and end): positive for overflow, negative or zero for underflow.
// Only its sign matters, so the exponent saturates.
long decimal_magnitude(const char* begin, const char* end) {
  const char* p = begin;
  long before_point = 0;   // significant digits before the '.'
  long leading_zeros = 0;  // zeros after the '.' before the first digit
  bool seen_nonzero = false;
  for (; p < end && is_digit(*p); ++p) {
    if (*p != '0') seen_nonzero = true;
    if (seen_nonzero) ++before_point;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && is_digit(*p); ++p) {
      if (*p != '0') seen_nonzero = true;
      if (!seen_nonzero) ++leading_zeros;
    }
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p < end && is_digit(*p); ++p) {
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return before_point > 0 ? before_point + exponent : exponent - leading_zeros;
}

#if defined(__EMSCRIPTEN__) && defined(_LIBCPP_VERSION) && \
    !defined(__cpp_lib_to_chars)
// The WebAssembly build: emscripten's libc++ has no floating-point
// from_chars. Its C library (musl) reads '.' as the decimal point whatever
// the locale, and rounds correctly, so strtod stands in, kept to what
// from_chars reads: no hexadecimal forms (their "0" alone is the number)
// and no leading blanks or sign (the caller has taken them).
std::from_chars_result decimal_from_chars(const char* p, const char* last,
                                          double* value) {
  if (p < last && *p == '0' && p + 1 < last && (p[1] == 'x' || p[1] == 'X')) {
    *value = 0.0;
    return {p + 1, std::errc()};
  }
  if (p == last || is_c_space(*p) || *p == '+' || *p == '-')
    return {p, std::errc::invalid_argument};
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(p, &end);
  if (end == p) return {p, std::errc::invalid_argument};
  if (errno == ERANGE && (v == HUGE_VAL || v == 0.0 || !std::isnormal(v)))
    return {end, std::errc::result_out_of_range};
  *value = v;
  return {end, std::errc()};
}
#else
std::from_chars_result decimal_from_chars(const char* p, const char* last,
                                          double* value) {
  return std::from_chars(p, last, *value, std::chars_format::general);
}
#endif

}  // namespace

double decimal_to_double(const char* s, const char** end) {
  if (end != nullptr) *end = s;
  if (s == nullptr) return 0.0;
  const char* p = s;
  while (is_c_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // from_chars takes no sign of its own here (the '-' it would accept has
  // been consumed), so "+-1" and "--1" are no numbers, as for strtod.
  if (*p == '+' || *p == '-') return 0.0;
  const char* last = p + std::strlen(p);
  double value = 0.0;
  std::from_chars_result r = decimal_from_chars(p, last, &value);
  if (r.ec == std::errc::invalid_argument) return 0.0;
  if (r.ec == std::errc::result_out_of_range) {
    value = decimal_magnitude(p, r.ptr) > 0 ? HUGE_VAL : 0.0;
  }
  if (end != nullptr) *end = r.ptr;
  return negative ? -value : value;
}

long long decimal_to_long(const char* s, const char** end) {
  if (end != nullptr) *end = s;
  if (s == nullptr) return 0;
  const char* p = s;
  while (is_c_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!is_digit(*p)) return 0;
  // Digits are read by hand rather than with the integer from_chars: that
  // template is instantiated here, and an unoptimised build would export
  // the instantiation (the std namespace has default visibility) from the
  // shared library. The magnitude is kept unsigned so that the most
  // negative value fits.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LLONG_MAX) + 1u
               : static_cast<unsigned long long>(LLONG_MAX);
  unsigned long long magnitude = 0;
  bool saturated = false;
  for (; is_digit(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (!saturated && magnitude > (limit - digit) / 10) saturated = true;
    if (!saturated) magnitude = magnitude * 10 + digit;
  }
  if (end != nullptr) *end = p;
  if (saturated) return negative ? LLONG_MIN : LLONG_MAX;
  if (!negative || magnitude == 0) return static_cast<long long>(magnitude);
  return -static_cast<long long>(magnitude - 1) - 1;
}

}  // namespace tavu
