// SPDX-License-Identifier: MIT
// tests/tools/cli_writer_test.cc: the tavu command's fields as the C
// library formats them and the charset converter converts them: integers
// and weights against snprintf, JSON strings of every short byte sequence
// against a walk by text_char_len, and double-byte characters converted
// one at a time against their runs converted whole.
#include "tools/cli_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tavu_cli {
namespace {

std::string text_of(const out_buf& o) {
  return std::string(o.data(), o.size());
}

std::string printf_g(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

std::string hex_escape(unsigned char b) {
  char e[8];
  std::snprintf(e, sizeof e, "\\u%04x", b);
  return e;
}

// What a JSON string is made of, character by character: ASCII escapes,
// UTF-8 characters as they are, GBK and Big5 characters converted as
// their whole run is, and every other byte as \u00XX.
std::string json_reference(const std::string& s, text_charset cs,
                           text_to_utf8* runs) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  std::string r = "\"";
  for (size_t i = 0; i < n;) {
    const unsigned char c = u[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          r += "\\\"";
          break;
        case '\\':
          r += "\\\\";
          break;
        case '\n':
          r += "\\n";
          break;
        case '\r':
          r += "\\r";
          break;
        case '\t':
          r += "\\t";
          break;
        case '\b':
          r += "\\b";
          break;
        case '\f':
          r += "\\f";
          break;
        default:
          if (c < 0x20) {
            r += hex_escape(c);
          } else {
            r += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    if (cs == TEXT_UTF8) {
      const size_t len = text_char_len(cs, u + i, n - i);
      if (len == 0) {
        r += hex_escape(c);
        ++i;
      } else {
        r.append(s, i, len);
        i += len;
      }
      continue;
    }
    size_t end = i;
    while (end < n && u[end] >= 0x80 &&
           text_char_len(cs, u + end, n - end) == 2)
      end += 2;
    if (end == i) {
      r += hex_escape(c);
      ++i;
      continue;
    }
    if (runs->convert(s.data() + i, end - i, &r)) {
      i = end;
      continue;
    }
    for (; i < end; i += 2) {
      if (!runs->convert(s.data() + i, 2, &r)) {
        r += hex_escape(u[i]);
        r += hex_escape(u[i + 1]);
      }
    }
  }
  return r + "\"";
}

// TSV: the four escapes, never on the second byte of a double-byte
// character.
std::string tsv_reference(const std::string& s, text_charset cs) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s.data());
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '\t':
        r += "\\t";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\\':
        r += "\\\\";
        break;
      default:
        r += s[i];
        if (cs != TEXT_UTF8 && u[i] >= 0x80 &&
            text_char_len(cs, u + i, s.size() - i) == 2) {
          r += s[++i];
        }
    }
  }
  return r;
}

TEST(CliWriter, IntegersAsPrintfWritesThem) {
  std::vector<long long> values = {LLONG_MIN,
                                   LLONG_MIN + 1,
                                   -1000000,
                                   -100,
                                   -99,
                                   -10,
                                   -9,
                                   -1,
                                   0,
                                   1,
                                   9,
                                   10,
                                   99,
                                   100,
                                   999,
                                   1000,
                                   99999999,
                                   100000000,
                                   4294967295LL,
                                   4294967296LL,
                                   999999999999999999LL,
                                   1000000000000000000LL,
                                   LLONG_MAX - 1,
                                   LLONG_MAX};
  // Each count of digits, at both of its ends.
  // (The power is taken up to 10^18, the last one a long long holds: a
  // loop that multiplied once more would overflow.)
  for (long long ten = 10;; ten *= 10) {
    values.insert(values.end(), {ten - 1, ten, -(ten - 1), -ten});
    if (ten == 1000000000000000000LL) break;
  }
  std::mt19937_64 rng(27);
  for (int i = 0; i < 100000; ++i) {
    values.push_back(static_cast<long long>(rng() >> (rng() % 64)));
  }
  // One buffer for all: each number's copy past its end must not touch
  // the one before it.
  out_buf o;
  std::string want;
  for (long long v : values) {
    put_int(&o, v);
    put_char(&o, ' ');
    want += std::to_string(v) + " ";
  }
  EXPECT_EQ(text_of(o), want);
}

TEST(CliWriter, WeightsAsPrintfWritesThem) {
  const float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {
      0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min(), 1.17549421e-38f,
      std::numeric_limits<float>::min(), -std::numeric_limits<float>::min(),
      std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
      kInf, -kInf, std::numeric_limits<float>::quiet_NaN(),
      // the switch to an exponent, and rounding at the sixth digit (ties)
      0.0001f, 0.00001f, 0.000099999995f, 999999.5f, 1000000.0f, 999999.4f,
      123456.5f, 1234565.0f, 9999995.0f, 0.5f, 1.5f, 2.5f, 8.3890305f};
  std::mt19937 rng(27);
  for (int i = 0; i < 500000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(rng());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    if (i % 4 == 0)
      values.push_back(static_cast<float>(rng() % 20000) / 1000.0f);
  }
  // Twice each, from a table with collisions: formatted and remembered.
  float_text numbers;
  out_buf o;
  for (int round = 0; round < 2; ++round) {
    for (float v : values) {
      o.clear();
      numbers.put(&o, v);
      ASSERT_EQ(text_of(o), printf_g(v)) << "bits of " << v;
    }
  }
}

TEST(CliWriter, Utf8JsonAndTsvOfEveryShortSequence) {
  // Every pair of bytes; every lead byte and second byte with a third at
  // the edges of the trail range and of ASCII's escapes; the four-byte
  // leads with a third and fourth at those edges.
  const unsigned char kEdges[] = {0x00, 0x09, 0x1F, 0x22, 0x5C, 0x7F, 0x80,
                                  0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  std::vector<std::string> cases;
  for (int b0 = 0; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      const std::string two = {static_cast<char>(b0), static_cast<char>(b1)};
      cases.push_back(two);
      for (unsigned char b2 : kEdges) {
        cases.push_back(two + static_cast<char>(b2));
        if (b0 < 0xF0 || b0 > 0xF7) continue;
        for (unsigned char b3 : kEdges) {
          cases.push_back(two + static_cast<char>(b2) + static_cast<char>(b3));
        }
      }
    }
  }
  out_buf o;
  for (const std::string& s : cases) {
    o.clear();
    put_json_string(&o, s.data(), s.size(), TEXT_UTF8, nullptr);
    ASSERT_EQ(text_of(o), json_reference(s, TEXT_UTF8, nullptr));
    o.clear();
    put_tsv_text(&o, s.data(), s.size(), TEXT_UTF8);
    ASSERT_EQ(text_of(o), tsv_reference(s, TEXT_UTF8));
  }
}

// Every two-byte code a GBK or Big5 text can hold (what text_char_len
// reads as one character, and bytes around them), converted one
// character at a time, against runs of them converted whole.
TEST(CliWriter, DoubleByteCharactersConvertAsTheirRuns) {
  for (text_charset cs : {TEXT_GBK, TEXT_BIG5}) {
    SCOPED_TRACE(cs == TEXT_GBK ? "gbk" : "big5");
    text_to_utf8 runs(cs);
    dbcs_to_utf8 chars(cs);
    std::vector<std::string> codes;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (int trail = 0x30; trail <= 0xFF; ++trail) {
        codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
      }
    }
    codes.push_back("\\");
    codes.push_back("a");
    std::mt19937 rng(27);
    for (int round = 0; round < 3; ++round) {
      // Each code alone, then in runs of up to 40.
      std::shuffle(codes.begin(), codes.end(), rng);
      for (size_t i = 0; i < codes.size();) {
        const size_t k = round == 0 ? 1 : 1 + rng() % 40;
        std::string s;
        for (size_t j = i; j < i + k && j < codes.size(); ++j) s += codes[j];
        i += k;
        out_buf o;
        put_json_string(&o, s.data(), s.size(), cs, &chars);
        ASSERT_EQ(text_of(o), json_reference(s, cs, &runs));
        o.clear();
        put_tsv_text(&o, s.data(), s.size(), cs);
        ASSERT_EQ(text_of(o), tsv_reference(s, cs));
      }
    }
  }
}

}  // namespace
}  // namespace tavu_cli
