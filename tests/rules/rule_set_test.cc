// SPDX-License-Identifier: MIT
#include "rules/rule_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/handle.h"
#include "base/char_width.h"
#include "base/hash_map.h"
#include "rules/rule_query.h"
#include "tests/test_util.h"

namespace {

using tavu::attr_pair_rule;
using tavu::rule_section;
using tavu::rule_set;

// Exercises the rule file loader by writing small rule texts to a scratch directory, loading them
// and comparing the resulting sections, words, pair rules and options with what is expected. The
// helpers turn parts of a loaded set into sorted or ordered text, so that one string comparison
// covers names, order and stray extra entries. Later tests look sections up by name, count
// references, and share one set between a handle and its fork. The smart pointer owns one
// reference and gives it back through the deleter, while the helpers only borrow the raw pointer.
struct rules_deleter {
  void operator()(rule_set* r) const { tavu::rule_set_release(r); }
};
using rules_ptr = std::unique_ptr<rule_set, rules_deleter>;

// Loads text as a rule file written to a fresh scratch directory.
rules_ptr load(const std::string& text,
               const tavu::char_width_table* widths = &tavu::utf8_widths) {
  // The directory object lives only until this function returns, so the tests inspect the set
  // afterwards and the set has to hold everything it needs itself.
  tavu_test::scratch_dir dir;
  std::string path = dir.write("rules.txt", text);
  return rules_ptr(tavu::rule_set_load(path.c_str(), widths));
}

// The words of the map, each with the name of its section.
std::map<std::string, std::string> words(const rule_set* r) {
  // The ordered map sorts words by byte value, so expectations do not depend on the order of the
  // hash map's entries. Keys are built from pointer and length, which keeps a word's exact bytes.
  std::map<std::string, std::string> out;
  const tavu::hash_map_entry* e = tavu::hash_map_entries(r->word_map);
  for (uint32_t i = 0; i < tavu::hash_map_count(r->word_map); ++i) {
    out[std::string(e[i].key, e[i].key_len)] =
        static_cast<const rule_section*>(e[i].value)->name;
  }
  return out;
}

// The words of one section, space-joined in key order.
std::string words_of(const rule_set* r, const char* section) {
  std::string s;
  for (const auto& kv : words(r)) {
    // This comparison is case-sensitive, unlike the lookup by section name. Callers must pass the
    // name as first registered: for a section opened as [Pre], "PRE" would give an empty string.
    if (kv.second != section) continue;
    if (!s.empty()) s += ' ';
    s += kv.first;
  }
  return s;
}

// Registered section names in slot order, space-joined.
std::string section_names(const rule_set* r) {
  std::string s;
  for (const rule_section& sec : r->sections) {
    // An empty name marks the first unused slot. In a full set there is none, and the loop ends
    // with the array.
    if (sec.name[0] == '\0') break;
    if (!s.empty()) s += ' ';
    s += sec.name;
  }
  return s;
}

// Finds a section whatever the case of the name. A missing one is recorded as a failure and slot 0
// is returned, so the caller goes on without indexing at -1; a fatal assertion is not possible in
// a function that returns a value.
const rule_section& section(const rule_set* r, const char* name) {
  int i = tavu::rule_section_index(r, name);
  EXPECT_GE(i, 0) << name;
  return r->sections[i < 0 ? 0 : i];
}

// Reads exactly n bytes rather than stopping at a zero, so the filler behind a short attribute is
// compared too: the bytes n, line feed, zero come out as n\n\0.
std::string attr_text(const char* a, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (a[i] == '\0') {
      s += "\\0";
    } else if (a[i] == '\n') {
      s += "\\n";
    } else {
      s += a[i];
    }
  }
  return s;
}

// One pair rule as "left(cells)+right(cells)=factor", the attributes with
// zero bytes shown as \0.
std::string pair_text(const attr_pair_rule* p) {
  // The cell numbers are printed as stored, one less than written in the rule file: n(2) appears
  // as n\0(1), and a side without a length as 255.
  return attr_text(p->left_attr, 2) + "(" + std::to_string(p->left_cells) +
         ")+" + attr_text(p->right_attr, 2) + "(" +
         std::to_string(p->right_cells) + ")=" + std::to_string(p->factor);
}

// Follows the linked list from its head, so the result shows the order in which the rules are
// chained and not a sorted one.
std::vector<std::string> pairs(const rule_set* r) {
  std::vector<std::string> out;
  for (const attr_pair_rule* p = r->pair_rules; p != nullptr; p = p->next_rule)
    out.push_back(pair_text(p));
  return out;
}

// Everything the loader produced, in one comparable text.
std::string dump(const rule_set* r) {
  // Reference count and options are left out, so equal dumps say nothing about those two. The
  // floats are printed with six decimals, which hides smaller differences.
  std::string s;
  for (const rule_section& sec : r->sections) {
    if (sec.name[0] == '\0') break;
    s += std::string("[") + sec.name +
         "] flags=" + std::to_string(sec.section_flags) +
         " znum=" + std::to_string(sec.znum_min) + "," +
         std::to_string(sec.znum_max) + " attr=" + attr_text(sec.attr, 3) +
         " tf=" + std::to_string(sec.tf) + " idf=" + std::to_string(sec.idf) +
         " class=" + std::to_string(sec.class_bit) +
         " inc=" + std::to_string(sec.include_mask) +
         " exc=" + std::to_string(sec.exclude_mask) + "\n";
  }
  for (const auto& kv : words(r)) s += kv.first + " -> " + kv.second + "\n";
  for (const std::string& p : pairs(r)) s += p + "\n";
  return s;
}

TEST(RuleSetLoad, MissingFileGivesNull) {
  tavu_test::scratch_dir dir;
  std::string path = dir.path() + "/absent.txt";
  EXPECT_EQ(nullptr, tavu::rule_set_load(path.c_str(), &tavu::utf8_widths));
  // A directory opens as a stream on some systems but cannot be read.
  EXPECT_EQ(nullptr, tavu::rule_set_load(dir.path().c_str(), nullptr));
  EXPECT_EQ(nullptr, tavu::rule_set_load(nullptr, &tavu::utf8_widths));
}

TEST(RuleSetLoad, EmptyFileGivesEmptySet) {
  rules_ptr r = load("");
  ASSERT_NE(nullptr, r);
  // A fresh set carries one reference, the caller's, which the deleter gives back.
  EXPECT_EQ(1, r->ref_count);
  EXPECT_EQ("", section_names(r.get()));
  ASSERT_NE(nullptr, r->word_map);
  EXPECT_TRUE(words(r.get()).empty());
  EXPECT_EQ(nullptr, r->pair_rules);
  EXPECT_EQ("", dump(r.get()));
}

TEST(RuleSetLoad, RegistrationOfHeaderNames) {
  rules_ptr r = load(
      "[abcdefghijklmno]\n"   // 15 bytes: registered
      "[abcdefghijklmnop]\n"  // 16 bytes: not
      "[]\n"                  // empty: not
      "[ATTRS]\n"             // the pair section: not a rule section
      "[Special]\n"
      "[noStats]trailing text\n"
      "[ABCDEFGHIJKLMNO]\n"  // the first again, other case: not again
      "[ a b ]\n"            // blanks belong to the name
      "[broken\n"            // no ']': nothing
      " [lead]\n"            // not a header: the first byte decides
      "[x]y]\n");            // the name ends at the first ']'
  ASSERT_NE(nullptr, r);
  // The blanks inside the name " a b " stand next to the joining blanks, hence the two spaces on
  // either side of it.
  EXPECT_EQ("abcdefghijklmno Special noStats  a b  x", section_names(r.get()));
  EXPECT_EQ(1u, section(r.get(), "abcdefghijklmno").class_bit);
  EXPECT_EQ(tavu::CLASS_SPECIAL, section(r.get(), "special").class_bit);
  EXPECT_EQ(tavu::CLASS_NOSTATS, section(r.get(), "NOSTATS").class_bit);
  // Ordinary bits count only ordinary sections: this one sits in slot 3, but Special and noStats
  // took fixed bits, so it is the second ordinary section and gets 2. The next one, x, gets 4.
  EXPECT_EQ(2u, section(r.get(), " a b ").class_bit);
  EXPECT_EQ(4u, section(r.get(), "x").class_bit);
  const rule_section& s = section(r.get(), "x");
  // The section x has no settings, so these are the values a slot starts with.
  EXPECT_EQ(5.0f, s.tf);
  EXPECT_EQ(3.5f, s.idf);
  EXPECT_STREQ("un", s.attr);
  EXPECT_EQ(0, s.section_flags);
  EXPECT_EQ(0, s.znum_min);
  EXPECT_EQ(0, s.znum_max);
  EXPECT_EQ(0u, s.include_mask | s.exclude_mask);
}

TEST(RuleSetLoad, LinesUnderUnregisteredHeadersAreIgnored) {
  rules_ptr r = load(
      "before\n"
      "[good]\n"
      "one\n"
      "[abcdefghijklmnop]\n"  // 16 bytes
      "two\n"
      ":tf=9\n"
      "[good]\n"
      "three\n"
      "[broken\n"  // closes good
      "four\n"
      "[]\n"
      "five\n");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ("one three", words_of(r.get(), "good"));
  EXPECT_EQ(2u, words(r.get()).size());
  // The :tf=9 line stands under a header that was not registered. It must not fall through to the
  // section opened before it, so good keeps the starting value 5.
  EXPECT_EQ(5.0f, section(r.get(), "good").tf);
}

TEST(RuleSetLoad, ReopenedSectionAddsToIt) {
  rules_ptr r = load(
      "[Pre]\n:type=prefix\nw1\n"
      "[other]\nw2\n"
      "[PRE]\n:tf=2\nw3\n");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ("Pre other", section_names(r.get()));
  EXPECT_EQ("w1 w3", words_of(r.get(), "Pre"));
  const rule_section& pre = section(r.get(), "pre");
  // The flag comes from the first block and tf from the second, so reopening a section must not
  // reset its slot.
  EXPECT_EQ(tavu::SECTION_PREFIX, pre.section_flags);
  EXPECT_EQ(2.0f, pre.tf);
}

// Section n gets the name, the tf and the one word that carry its number, so a setting or word
// that lands in the wrong slot shows up at once.
std::string numbered_sections(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    text += "[s" + n + "]\n:tf=" + n + "\nw" + n + "\n";
  }
  return text;
}

TEST(RuleSetLoad, AtMostThirtyTwoSections) {
  rules_ptr r = load(numbered_sections(33));
  ASSERT_NE(nullptr, r);
  EXPECT_STREQ("s32", r->sections[31].name);
  EXPECT_EQ(-1, tavu::rule_section_index(r.get(), "s33"));
  EXPECT_EQ(32u, words(r.get()).size());
  EXPECT_EQ(nullptr, tavu::rule_section_of_word(r.get(), "w33", 3));
  // The 33rd block also contains :tf=33. Were the last registered section still open at that
  // point, s32 would now hold 33.
  EXPECT_EQ(32.0f, section(r.get(), "s32").tf);
}

TEST(RuleSetLoad, OrdinaryBitsThirtyOneAndThirtyTwo) {
  rules_ptr r = load(numbered_sections(32));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1u, r->sections[0].class_bit);
  // The nth ordinary section gets 1 shifted left by n-1, so slot 30 has 2^30 and slot 31 has 2^31.
  // Word w30 below has 2^29 and therefore stays outside both special classes.
  EXPECT_EQ(0x40000000u, r->sections[30].class_bit);
  EXPECT_EQ(0x80000000u, r->sections[31].class_bit);
  // The class queries cannot tell them from nostats and special.
  EXPECT_EQ(1,
            tavu::rule_word_in_class(r.get(), "w31", 3, tavu::CLASS_NOSTATS));
  EXPECT_EQ(1,
            tavu::rule_word_in_class(r.get(), "w32", 3, tavu::CLASS_SPECIAL));
  EXPECT_EQ(
      0, tavu::rule_word_in_class(r.get(), "w30", 3,
                                  tavu::CLASS_SPECIAL | tavu::CLASS_NOSTATS));
}

TEST(RuleSetLoad, SpecialAndNostatsUseNoOrdinaryNumber) {
  rules_ptr r = load("[a]\n[SPECIAL]\n[b]\n[nostats]\n[c]\n");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1u, section(r.get(), "a").class_bit);
  EXPECT_EQ(tavu::CLASS_SPECIAL, section(r.get(), "special").class_bit);
  EXPECT_EQ(2u, section(r.get(), "b").class_bit);
  EXPECT_EQ(tavu::CLASS_NOSTATS, section(r.get(), "nostats").class_bit);
  EXPECT_EQ(4u, section(r.get(), "c").class_bit);
}

TEST(RuleSetLoad, WordLineModes) {
  rules_ptr r = load(
      "[whole]\n"
      "  ab c \t\r\n"  // one word, inner blank kept, ends trimmed
      "\t \n"          // empty after trimming
      "[chars]\n"
      ":line=n\n"
      "xy z\n"
      "\xE7\x94\xB2\xE4\xB9\x99 \xE4\xB8\x99\n"
      "[back]\n"  // a header returns to one word per line
      "pq r\n"
      "[cut]\n"
      ":line = No\n"
      "k\xE4\xB8\n"  // a character cut off by the line end
      "[again]\n"
      ":line=n\n"
      ":line=\n"  // any other value: one word per line
      "uv w\n");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ("ab c", words_of(r.get(), "whole"));
  EXPECT_EQ(
      "  x y z \xE4\xB8\x99 \xE4\xB9\x99 \xE7\x94\xB2",
      words_of(r.get(), "chars"));  // the space is a word too, sorted first
  EXPECT_EQ(' ', words_of(r.get(), "chars")[0]);
  EXPECT_EQ("pq r", words_of(r.get(), "back"));
  // The lead byte E4 announces three bytes in UTF-8 but only two are left on the line. The
  // character is cut at the line end and the two bytes become one word.
  EXPECT_EQ("k \xE4\xB8", words_of(r.get(), "cut"));
  EXPECT_EQ("uv w", words_of(r.get(), "again"));
}

TEST(RuleSetLoad, CharacterModeUsesTheGivenWidths) {
  const std::string text = "[s]\n:line=n\n\xB0\xA1\x41\n";
  rules_ptr dbcs = load(text, &tavu::dbcs_widths);
  ASSERT_NE(nullptr, dbcs);
  // With double-byte widths B0 A1 is one character, so the line gives two words. The UTF-8 table
  // below takes each of those bytes as a character of its own and gives three. Sorting by bytes
  // puts A (41) first in both.
  EXPECT_EQ("A \xB0\xA1", words_of(dbcs.get(), "s"));
  rules_ptr utf8 = load(text, &tavu::utf8_widths);
  ASSERT_NE(nullptr, utf8);
  EXPECT_EQ("A \xA1 \xB0", words_of(utf8.get(), "s"));
  rules_ptr fallback = load(text, nullptr);  // the default table
  ASSERT_NE(nullptr, fallback);
  EXPECT_EQ("A \xB0\xA1", words_of(fallback.get(), "s"));
}

TEST(RuleSetLoad, Settings) {
  rules_ptr r = load(
      "[a]\nabove\n"
      ":znum=3\n"
      ":tf = 7.25\n"
      ": idf\t=\t0.5x\n"
      ":attr=nr\n"
      ":type=prefixX\n"
      "below\n"
      "[b]\n"
      ":znum=2, 4\n"
      ":znum=5\n"  // keeps the upper count
      ":TF=9\n"    // keys are case-sensitive
      ":tf=abc\n"  // not a number: 0
      ":attr=n\n"  // takes the line feed as its second byte
      ":type=Prefix\n"
      ":idf\n"  // no '=': ignored
      ":nokey=1\n"
      "[c]\n"
      ":znum=200\n"
      ":type=suffix\n"
      ":type=prefix\n"  // settings only add
      ":attr=\n"
      ":znum= 1,300\n");
  ASSERT_NE(nullptr, r);
  const rule_section& a = section(r.get(), "a");
  EXPECT_EQ(3, a.znum_min);
  // A single number sets only the lower count, so the upper one keeps its starting value 0 here,
  // while in section b it keeps the 4 from the line before.
  EXPECT_EQ(0, a.znum_max);
  EXPECT_EQ(7.25f, a.tf);
  // The number is read as far as it goes, so the x behind 0.5 is ignored; text with no number at
  // all, as in section b, gives 0 and not the starting value.
  EXPECT_EQ(0.5f, a.idf);
  EXPECT_EQ("nr\\0", attr_text(a.attr, 3));
  // The type needs only to begin with the keyword, so prefixX counts, but case matters: Prefix in
  // section b sets no flag.
  EXPECT_EQ(tavu::SECTION_PREFIX, a.section_flags);
  // Words above and below a setting refer to the same slot.
  EXPECT_EQ(&a, tavu::rule_section_of_word(r.get(), "above", 5));
  EXPECT_EQ(&a, tavu::rule_section_of_word(r.get(), "below", 5));

  const rule_section& b = section(r.get(), "b");
  EXPECT_EQ(5, b.znum_min);
  EXPECT_EQ(4, b.znum_max);
  EXPECT_EQ(0.0f, b.tf);
  EXPECT_EQ(3.5f, b.idf);
  EXPECT_EQ("n\\n\\0", attr_text(b.attr, 3));
  EXPECT_EQ(0, b.section_flags);

  const rule_section& c = section(r.get(), "c");
  EXPECT_EQ(1, c.znum_min);
  EXPECT_EQ(44, c.znum_max);  // 300 & 0xFF
  EXPECT_EQ(tavu::SECTION_PREFIX | tavu::SECTION_SUFFIX, c.section_flags);
  // With nothing after the '=', the line feed becomes the first attribute byte. Both bytes are
  // replaced, so nothing of the starting "un" is left.
  EXPECT_EQ("\\n\\0\\0", attr_text(c.attr, 3));
}

TEST(RuleSetLoad, ZnumLowByteIsSigned) {
  rules_ptr r = load("[c]\n:znum=200\n");
  ASSERT_NE(nullptr, r);
  // The count is kept in a signed byte: 200 - 256 = -56.
  EXPECT_EQ(-56, section(r.get(), "c").znum_min);
  EXPECT_EQ(0, section(r.get(), "c").znum_max);
}

TEST(RuleSetLoad, IncludeAndExcludeLists) {
  rules_ptr r = load(
      "[first]\n"
      ":include=second , third ,fourth\n"
      "[second]\n"
      ":include=\n"
      "[third]\n"
      ":include=nothing, First\n"  // the first section at the end
      ":include=,,second,\n"       // accumulates; empty names add nothing
      "[fourth]\n"
      ":exclude=third,first ,  nothing\n"
      ":exclude = special\n"  // named before its header
      "[special]\n");
  ASSERT_NE(nullptr, r);
  const rule_section& first = section(r.get(), "first");
  EXPECT_EQ(tavu::SECTION_INCLUDE, first.section_flags);
  // The four ordinary sections have the bits 1, 2, 4 and 8 in header order. This list names three
  // sections whose headers come later in the file, so names can be resolved only once those
  // headers are known.
  EXPECT_EQ(2u | 4u | 8u, first.include_mask);
  const rule_section& second = section(r.get(), "second");
  // An empty list still sets the flag, so flag and mask must be read separately: a set flag with
  // mask 0 means that no section was named.
  EXPECT_EQ(tavu::SECTION_INCLUDE, second.section_flags);
  EXPECT_EQ(0u, second.include_mask);
  const rule_section& third = section(r.get(), "third");
  // First is found despite its case and gives 1, the unknown name gives nothing, and the second
  // line adds 2 to the mask instead of replacing it.
  EXPECT_EQ(1u | 2u, third.include_mask);
  const rule_section& fourth = section(r.get(), "fourth");
  EXPECT_EQ(tavu::SECTION_EXCLUDE, fourth.section_flags);
  EXPECT_EQ(4u | 1u | tavu::CLASS_SPECIAL, fourth.exclude_mask);
  EXPECT_EQ(0u, fourth.include_mask);
}

TEST(RuleSetLoad, IncludeFirstSectionAtAnyPlace) {
  const char* lists[] = {"a,b,c", "b,a,c", "b,c,a", "a", " a ", "b , a"};
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    rules_ptr r =
        load(std::string("[a]\n[b]\n[c]\n[d]\n:include=") + list + "\n");
    ASSERT_NE(nullptr, r);
    // Section a has index 0, so a lookup that took 0 for "not found" would lose its bit 1. The
    // lists put it first, in the middle, last, alone and between blanks.
    EXPECT_EQ(1u, section(r.get(), "d").include_mask & 1u);
  }
}

struct PairCase {
  const char* line;
  const char* want;  // pair_text of the rule, or "" when none is stored
};
// Lengths are stored as the number minus one in one byte: 2 gives 1, 0 or no number gives 255, and
// 257 gives 256, which wraps to 0. Factors keep their low 16 bits as a signed number, and a result
// below 1 becomes 1: 70000 - 65536 = 4464, while 65535 turns into -1 and so into 1.
const PairCase kPairCases[] = {
    {"n(2)+v=3", "n\\0(1)+v\\0(255)=3"},
    {"n(0)+v=3", "n\\0(255)+v\\0(255)=3"},
    {"n+v=0", "n\\0(255)+v\\0(255)=1"},
    {"n+v=-4", "n\\0(255)+v\\0(255)=1"},
    {"n+v=70000", "n\\0(255)+v\\0(255)=4464"},  // low 16 bits
    {"n+v=65535", "n\\0(255)+v\\0(255)=1"},     // -1 as 16 bits
    {"n+v=x", "n\\0(255)+v\\0(255)=1"},
    {" \tnr + vd(3) =  7", "nr(255)+vd(2)=7"},
    {"*r+v(1)=5", "*r(255)+v\\0(0)=5"},
    {"n(257)+v=2", "n\\0(0)+v\\0(255)=2"},
    {"n(x)+v=2", "n\\0(255)+v\\0(255)=2"},
    {"n(2+v=2", "n\\0(255)+v\\0(255)=2"},  // no ')' within the part
    {"n)2(+v=2", "n)(255)+v\\0(255)=2"},
    {"n r(2)+v=2", "n\\0(1)+v\\0(255)=2"},
    {"nrx(4)+v\t=2", "nr(3)+v\\0(255)=2"},
    {"n+v=3=4", "n\\0(255)+v\\0(255)=3"},
    {"n+v+w=3", "n\\0(255)+v+(255)=3"},
    {"n+v", ""},
    {"nv=3", ""},
    {"n=3+v", ""},  // the '=' must come after the '+'
    {"+v=3", ""},
    {"  +v=3", ""},
    {"n+=3", ""},
    {"n+  =3", ""},
};

// Loads each line alone under the pair header. The line is split at the first '+', so n+v+w gives
// the right attribute "v+"; an attribute ends at a blank or after two bytes, and a side without
// one stores no rule.
TEST(RuleSetLoad, PairLines) {
  for (const PairCase& c : kPairCases) {
    SCOPED_TRACE(c.line);
    rules_ptr r = load(std::string("[attrs]\n") + c.line + "\n");
    ASSERT_NE(nullptr, r);
    std::vector<std::string> got = pairs(r.get());
    if (c.want[0] == '\0') {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(1u, got.size());
      EXPECT_EQ(c.want, got[0]);
    }
  }
}

TEST(RuleSetLoad, PairRulesKeepFileOrderAcrossSections) {
  rules_ptr r = load(
      "a+b=2\n"  // before any header: ignored
      "[Attrs]\n"
      "n+v=2\n"
      "; a comment\n"
      "*+v=5\n"
      "[s]\n"
      "x+y=9\n"  // a word of s, not a pair line
      "[ATTRS]\n"
      ":k=v\n"  // a pair line without '+': ignored
      "m+q=4\n");
  ASSERT_NE(nullptr, r);
  std::vector<std::string> want = {"n\\0(255)+v\\0(255)=2",
                                   "*\\0(255)+v\\0(255)=5",
                                   "m\\0(255)+q\\0(255)=4"};
  // The rules of both attribute blocks form one list in file order. The colon line between them is
  // taken as a pair line there, not as a setting.
  EXPECT_EQ(want, pairs(r.get()));
  EXPECT_EQ("x+y=9", words_of(r.get(), "s"));
  EXPECT_EQ("s", section_names(r.get()));
}

TEST(RuleSetLoad, WordInTwoSectionsBelongsToTheLast) {
  rules_ptr r = load("[a]\nshared\nonly_a\n[b]\nshared\n[a]\nlater\n");
  ASSERT_NE(nullptr, r);
  // A word has one entry in the map, and the later line takes it over: shared moves from a to b,
  // and reopening a does not bring it back.
  EXPECT_EQ("later only_a", words_of(r.get(), "a"));
  EXPECT_EQ("shared", words_of(r.get(), "b"));
}

TEST(RuleSetLoad, CommentOnlyInTheFirstByte) {
  rules_ptr r = load("[a]\n;comment\n ;word\n\t; two\n");
  ASSERT_NE(nullptr, r);
  // Only a semicolon in the very first byte makes a comment. Blanks are trimmed after that test,
  // so both indented lines stay words, and "; two" sorts first because a blank is below w.
  EXPECT_EQ("; two ;word", words_of(r.get(), "a"));
}

TEST(RuleSetLoad, LongLinesAreReadInPiecesOf510) {
  std::string a600(600, 'a');
  // The 511th byte of a long line begins a piece of its own, which may be
  // a header or a setting.
  std::string hdr = std::string(510, 'h') + "[late]\n";
  // The 510 letters fill one piece and become a word; the rest of the line is then read as a line
  // of its own and sets tf. The header built above works the same way, so w ends up in late.
  std::string set = std::string(510, 's') + ":tf=2\n";
  rules_ptr r = load("[long]\n" + a600 + "\n" + set + hdr + "w\n");
  ASSERT_NE(nullptr, r);
  // Key order puts the 90-byte prefix before the 510-byte word.
  EXPECT_EQ(std::string(90, 'a') + " " + std::string(510, 'a') + " " +
                std::string(510, 'h') + " " + std::string(510, 's'),
            words_of(r.get(), "long"));
  EXPECT_EQ(2.0f, section(r.get(), "long").tf);
  EXPECT_EQ("long late", section_names(r.get()));
  EXPECT_EQ("w", words_of(r.get(), "late"));
  // Exactly 510 bytes and its line feed: the feed alone is an empty piece.
  rules_ptr exact = load("[x]\n" + std::string(510, 'e') + "\nf\n");
  ASSERT_NE(nullptr, exact);
  EXPECT_EQ(std::string(510, 'e') + " f", words_of(exact.get(), "x"));
}

TEST(RuleSetLoad, CrLfFileEqualsLfFile) {
  const std::string lf =
      "; rules\n"
      "[Pre]\n"
      ":type=prefix\n"
      ":attr=n\n"  // the line feed becomes the second byte in both
      ":znum=1, 2\n"
      ":include=b, c\n"
      "w1\n"
      "w 2 \n"
      "[b]\n"
      ":line=n\n"
      "xyz\n"
      "[c]\n"
      ":exclude=b\n"
      "[attrs]\n"
      "n(2)+v=3\n"
      "*r+d=4\n" +
      std::string(600, 'q') + "\n";
  // Puts a carriage return before every line feed. The loader has to drop it before the settings
  // are read, since :attr=n would otherwise store the carriage return as its second byte.
  std::string crlf;
  for (char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  rules_ptr a = load(lf);
  rules_ptr b = load(crlf);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(dump(a.get()), dump(b.get()));
  EXPECT_EQ("n\\n\\0", attr_text(section(b.get(), "pre").attr, 3));
  EXPECT_EQ("w 2 w1", words_of(b.get(), "Pre"));
}

TEST(RuleSetLoad, LoneCarriageReturnsStay) {
  // The last line has no line feed at all, and its word is loaded all the same.
  rules_ptr r = load("[a]\nab\rcd\r\r\nef\r");
  ASSERT_NE(nullptr, r);
  // Trailing ones are trimmed as blanks; the inner one is part of the word.
  EXPECT_EQ("ab\rcd ef", words_of(r.get(), "a"));
}

TEST(RuleSetLoad, WordsAreExactBytes) {
  rules_ptr r = load("[special]\nC++\nTCP/IP\n[nostats]\nthe\n");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1,
            tavu::rule_word_in_class(r.get(), "C++", 3, tavu::CLASS_SPECIAL));
  // Words are compared byte by byte, although section names ignore case.
  EXPECT_EQ(0,
            tavu::rule_word_in_class(r.get(), "c++", 3, tavu::CLASS_SPECIAL));
  EXPECT_EQ(1,
            tavu::rule_word_in_class(r.get(), "the", 3, tavu::CLASS_NOSTATS));
  EXPECT_EQ(0,
            tavu::rule_word_in_class(r.get(), "THE", 3, tavu::CLASS_NOSTATS));
}

TEST(RuleSetIndex, CaseInsensitiveExactNames) {
  rules_ptr r = load("[MixedCase]\n[\xC3\x84nd]\n[b]\n");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, tavu::rule_section_index(r.get(), "MIXEDCASE"));
  EXPECT_EQ(0, tavu::rule_section_index(r.get(), "mixedcase"));
  // Only ASCII letters are folded: ND matches nd, while the two bytes of the umlaut must be the
  // same as in the file.
  EXPECT_EQ(1, tavu::rule_section_index(r.get(), "\xC3\x84ND"));
  EXPECT_EQ(-1, tavu::rule_section_index(r.get(), "\xC3\xA4nd"));  // not ASCII
  EXPECT_EQ(2, tavu::rule_section_index(r.get(), "B"));
  // Unused slots have an empty name, so a plain comparison would match the first of them; an empty
  // name must give -1.
  EXPECT_EQ(-1, tavu::rule_section_index(r.get(), ""));
  EXPECT_EQ(-1, tavu::rule_section_index(r.get(), "Mixed"));
  EXPECT_EQ(-1, tavu::rule_section_index(r.get(), "MixedCaseX"));
  EXPECT_EQ(-1, tavu::rule_section_index(r.get(), nullptr));
}

TEST(RuleSetIndex, EmptyNameInFullSet) {
  rules_ptr r = load(numbered_sections(32));
  ASSERT_NE(nullptr, r);
  // No empty slot ends the search here, so it has to stop after the 32nd slot by itself.
  EXPECT_EQ(-1, tavu::rule_section_index(r.get(), ""));
  EXPECT_EQ(31, tavu::rule_section_index(r.get(), "S32"));
}

TEST(RuleSetRefCount, RetainAndRelease) {
  EXPECT_EQ(nullptr, tavu::rule_set_retain(nullptr));
  tavu::rule_set_release(nullptr);
  // Takes the pointer out of the smart pointer, so that the test alone does the counting and has
  // to give back both references by hand.
  rule_set* r = load("[a]\nw\n[attrs]\nn+v=2\n").release();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(r, tavu::rule_set_retain(r));
  EXPECT_EQ(2, r->ref_count);
  tavu::rule_set_release(r);
  EXPECT_EQ(1, r->ref_count);
  EXPECT_NE(nullptr, tavu::rule_section_of_word(r, "w", 1));  // still alive
  tavu::rule_set_release(r);  // freed; a leak checker sees the rest
}

TEST(RuleSetRefCount, HandleSharesWithFork) {
  tavu_test::scratch_dir dir;
  std::string path = dir.write("r.txt", "[special]\nAB\n");
  tavu_test::handle_ptr h = tavu_test::make_handle("utf8");
  tavu_set_rule(h.get(), path.c_str());
  ASSERT_NE(nullptr, h->rules);
  tavu_test::handle_ptr f(tavu_fork(h.get()));
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(h->rules, f->rules);
  EXPECT_EQ(2, h->rules->ref_count);
  // A borrowed pointer that adds no reference. It stays valid below because the fork still holds
  // the set.
  tavu::rule_set* shared = f->rules;
  // A file that cannot be loaded leaves the handle without rules and gives up its reference,
  // taking the count from 2 to 1; the fork goes on using the old set.
  tavu_set_rule(h.get(), (dir.path() + "/absent").c_str());
  EXPECT_EQ(nullptr, h->rules);
  EXPECT_EQ(1, shared->ref_count);
  EXPECT_EQ(1,
            tavu::rule_word_in_class(f->rules, "AB", 2, tavu::CLASS_SPECIAL));
}

}  // namespace

// The switches of the whole set: read in any registered section, the last
// one of each key wins, unknown values change nothing, and the sections
// around them load as they would without them.
struct OptionCase {
  const char* text;
  uint32_t want;
};
// Here on, yes, 1 and true switch on in whatever case, and a semicolon ends the value. The whole
// value must match, so onward does nothing, and maybe leaves the earlier on in force.
const OptionCase kOptionCases[] = {
    {"[a]\nword\n", 0},
    {"[a]\n:web = on\n", tavu::RULE_OPTION_WEB},
    {"[a]\n:web=YES\n:new_words = 1\n",
     tavu::RULE_OPTION_WEB | tavu::RULE_OPTION_NEW_WORDS},
    {"[a]\n:web = on\n[b]\n:web = off\n", 0},
    {"[a]\n:web = true ; a comment\n", tavu::RULE_OPTION_WEB},
    {"[a]\n:web = on\r\n", tavu::RULE_OPTION_WEB},
    {"[a]\n:web = onward\n", 0},
    {"[a]\n:web =\n", 0},
    {"[a]\n:web\n", 0},
    {"[a]\n:Web = on\n", 0},  // keys are case-sensitive
    {"[attrs]\n:web = on\n", 0},
    {":web = on\n[a]\n", 0},         // outside any section
    {"[a\n:web = on\n", 0},          // under a broken header
    {"[new_words]\n:new_words = on\n:new_words = maybe\n",
     tavu::RULE_OPTION_NEW_WORDS},
    {"[num]\n:numbers = on\n0123456789\n", tavu::RULE_OPTION_NUMBERS},
};

TEST(RuleSetLoad, OptionsOfTheWholeSet) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(c.text);
    rules_ptr r = load(c.text);
    ASSERT_NE(nullptr, r);
    // Compares the whole option word, so an extra bit set by a line fails as well as a missing
    // one.
    EXPECT_EQ(c.want, r->options);
  }
}

TEST(RuleSetLoad, OptionsLeaveTheSectionsAlone) {
  rules_ptr plain = load("[a]\n:tf = 2\nx\n[b]\n:include = a\ny\n");
  rules_ptr with = load("[a]\n:tf = 2\n:web = on\nx\n[b]\n:include = a\n"
                        ":new_words = on\ny\n");
  ASSERT_NE(nullptr, plain);
  ASSERT_NE(nullptr, with);
  for (const char* name : {"a", "b"}) {
    const rule_section& p = section(plain.get(), name);
    const rule_section& w = section(with.get(), name);
    // Compares all bytes of the two slots, including the tail of the name array and any padding,
    // so it also depends on the loader filling unused bytes alike in both sets.
    EXPECT_EQ(0, std::memcmp(&p, &w, sizeof p)) << name;
  }
  EXPECT_EQ(words(plain.get()), words(with.get()));
  // A switch is a rule of its own: a file of switches alone holds rules.
  EXPECT_EQ(tavu::rule_set_rule_count(plain.get()) + 2,
            tavu::rule_set_rule_count(with.get()));
  rules_ptr only = load("[options]\n:web = on\n:new_words = maybe\n");
  ASSERT_NE(nullptr, only);
  // Only the line with a known value counts: neither the header nor the switch set to maybe adds a
  // rule.
  EXPECT_EQ(1, tavu::rule_set_rule_count(only.get()));
}
