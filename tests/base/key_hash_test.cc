// SPDX-License-Identifier: MIT
// Tests of key_hash: its values are pinned, because dictionary images lay
// their index out by it (store/dict_image.h). A change to the hash must
// raise the derived files' format version (store/store_format.h), so that
// images and caches written by an older build are refused;
// store_format_test holds the version to the hash.
#include "base/key_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/test_util.h"

namespace {

struct HashCase {
  std::string key;
  uint64_t want;
};

TEST(KeyHash, ValuesArePinned) {
  // The hash reads keys in host order; images of the other order are
  // refused by their byte order mark.
  if (!tavu_test::little_endian()) {
    GTEST_SKIP() << "values pinned for little-endian";
  }
  const HashCase cases[] = {
      {"a", 0x0fcf2e67cbaa0bfbull},
      {"ab", 0x85cea71f19a3c8a9ull},
      {"\xE4\xB8\xAD", 0xfe6a7f7d4ea9af3full},
      {"abcd", 0x4dcd693ec13f553eull},
      {"\xE4\xB8\xAD\xE6\x96\x87", 0x6e61d2e11c789ed7ull},
      {"abcdefgh", 0xbc23ecec2bebadf0ull},
      {"abcdefghi", 0xc51e2dd9d4c46c81ull},
      {"\xE4\xB8\x8A\xE6\xB5\xB7\xE5\xB8\x82\xE6\xB5\xA6", 0xe336e981e19bb5aaull},
      {"abcdefghijklmnopq", 0x2f5f6a13ca3fbc0aull},
      {std::string("\0tavu-list", 10), 0xec3af5ac7342afbcull},
      {std::string(100, '\xFF'), 0x056d99d16f923cfaull},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.want,
              tavu::key_hash(c.key.data(), static_cast<int>(c.key.size())));
  }
}

}  // namespace
