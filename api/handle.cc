// api/handle.cc: the character-width tables and their names.
#include "api/handle.h"

namespace tavu {
namespace {

// Maps a charset name to a table that gives, for each byte value, how many bytes a character
// starting with it takes. Both tables are computed at compile time. A name that is null or not
// listed gets the double-byte table, so the lookup never returns null. Every width is at least 1,
// so a scan that steps by width moves forward even over stray bytes.
constexpr char_width_table make_utf8_widths() {
  char_width_table t{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0xC0) {
      t.width[b] = 1;
    } else if (b < 0xE0) {
      t.width[b] = 2;
    } else if (b < 0xF0) {
      t.width[b] = 3;
    } else if (b < 0xF8) {
      t.width[b] = 4;
    } else if (b < 0xFC) {
      t.width[b] = 5;
    } else if (b < 0xFE) {
      t.width[b] = 6;
    } else {
      // 0xFE and 0xFF start no UTF-8 sequence, so they pass as single bytes.
      t.width[b] = 1;
    }
  }
  return t;
}

constexpr char_width_table make_dbcs_widths() {
  char_width_table t{};
  for (int b = 0; b < 256; ++b) t.width[b] = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
  return t;
}

struct charset_name {
  const char* name;
  const char_width_table* table;
};

const charset_name charset_names[] = {
    {"utf8", &utf8_widths}, {"utf-8", &utf8_widths}, {"gb2312", &dbcs_widths},
    {"gbk", &dbcs_widths},  {"big5", &dbcs_widths},  {"big-5", &dbcs_widths},
};

// Whole-string comparison that ignores ASCII letter case only.
bool equal_ignoring_ascii_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    // Tested after the difference, so a prefix is no match: "gb" against "gbk" fails at 0 and 'k'.
    if (x == 0) return true;
  }
}

}  // namespace

constexpr char_width_table utf8_widths = make_utf8_widths();
constexpr char_width_table dbcs_widths = make_dbcs_widths();

const char_width_table* width_table_by_name(const char* name) {
  if (name == nullptr) return &dbcs_widths;
  for (const charset_name& c : charset_names) {
    if (equal_ignoring_ascii_case(name, c.name)) return c.table;
  }
  return &dbcs_widths;
}

}  // namespace tavu
