// SPDX-License-Identifier: MIT
// base/char_width.cc: the character-width tables, their names, and ASCII
// case folding.
#include "base/char_width.h"

#include "tavu_ext.h"

namespace tavu {
namespace {

// Builds both width tables at compile time and chooses between them by charset name. The name is
// looked up in the list expanded from TAVU_CHARSET_NAMES, and the canonical name found there
// decides the table. Lookup and comparison share the same ASCII case folding.
constexpr char_width_table make_utf8_widths() {
  char_width_table t{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0xC0) {
      // Continuation bytes 80..BF count as one too, so a walk meeting a stray one moves on by a
      // single byte.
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
      t.width[b] = 1;
    }
    t.trail[b] = b >= 0x80 && b <= 0xBF;
  }
  return t;
}

constexpr char_width_table make_dbcs_widths() {
  char_width_table t{};
  for (int b = 0; b < 256; ++b) {
    t.width[b] = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    // Trail bytes overlap ASCII: 81 41 is one character although 41 alone is 'A'.
    t.trail[b] = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
  }
  return t;
}

struct charset_name {
  const char* name;
  const char* canonical;
};

#define TAVU_CHARSET_ENTRY(name, canonical) {name, canonical},
const charset_name charset_names[] = {TAVU_CHARSET_NAMES(TAVU_CHARSET_ENTRY)};
#undef TAVU_CHARSET_ENTRY

}  // namespace

constexpr char_width_table utf8_widths = make_utf8_widths();
constexpr char_width_table dbcs_widths = make_dbcs_widths();

const char* canonical_charset_name(const char* name) {
  if (name == nullptr) return nullptr;
  for (const charset_name& c : charset_names) {
    if (equal_ignoring_ascii_case(name, c.name)) return c.canonical;
  }
  return nullptr;
}

const char_width_table* width_table_by_name(const char* name) {
  const char* canonical = canonical_charset_name(name);
  // The null test must come first, as the comparison dereferences its arguments.
  if (canonical != nullptr && equal_ignoring_ascii_case(canonical, "utf8")) {
    return &utf8_widths;
  }
  return &dbcs_widths;
}

void copy_lower(const char* src, char* dst) {
  for (;; ++src, ++dst) {
    const char c = ascii_lower(*src);
    *dst = c;
    // Testing after the store copies the terminator too, so dst needs strlen(src) + 1 bytes.
    if (c == '\0') return;
  }
}

void copy_upper(const char* src, char* dst) {
  for (;; ++src, ++dst) {
    const char c = ascii_upper(*src);
    *dst = c;
    if (c == '\0') return;
  }
}

bool equal_ignoring_ascii_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = ascii_lower(*a);
    if (x != ascii_lower(*b)) return false;
    if (x == '\0') return true;
  }
}

bool equal_ignoring_ascii_case(const char* a, std::size_t len, const char* b) {
  for (std::size_t i = 0; i < len; ++i, ++b) {
    if (*b == '\0' || ascii_lower(a[i]) != ascii_lower(*b)) return false;
  }
  // b must end with the len bytes: "utf8x" with len 4 equals "utf8", with len 3 it does not.
  return *b == '\0';
}

}  // namespace tavu
