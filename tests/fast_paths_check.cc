// SPDX-License-Identifier: MIT
// tests/fast_paths_check.cc: the fast paths against their slow references.
#include "tests/fast_paths_check.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "api/handle.h"
#include "base/char_width.h"
#include "base/hash_map.h"
#include "base/key_hash.h"
#include "dict/dict_stack.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "segment/word_matrix.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "store/xdb.h"

namespace tavu_test {
namespace {

using tavu::word_entry;

// Answers from the frozen index, the dictionary stack, the remembered characters and an XDB file
// are compared here with those of slower lookups. keys_of makes the keys to ask for, and tree_of
// turns a word list into a tree whose values depend on word positions alone, so two trees of one
// list agree. The three checks return an empty string when all is equal and otherwise a message
// about the first difference; they free the trees, layers and files they made on both outcomes.
int utf8_len(unsigned char b) {
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// The tree text_dict_from_words makes of the words.
tavu::hash_tree* tree_of(const std::vector<std::string>& words) {
  std::vector<tavu::list_word> list;
  for (size_t i = 0; i < words.size(); ++i) {
    // Values follow from the index: word 8 gets tf 2, idf 5 and attribute "cn". The small cycles
    // make neighbouring words differ, so an answer taken from the wrong entry shows. The list
    // points into words, which must stay unchanged until the tree is built.
    tavu::list_word w{words[i].data(),
                      static_cast<int>(words[i].size()),
                      1.0f + static_cast<float>(i % 7),
                      2.0f + static_cast<float>(i % 5),
                      {static_cast<char>('a' + i % 3), 'n', '\0'}};
    list.push_back(w);
  }
  return tavu::text_dict_from_words(list.data(), list.size(),
                                    &tavu::utf8_widths);
}

std::string shown(const std::string& key) { return "'" + key + "'"; }

// Carries the key in question and the verdict through the tree walk, whose callback has only a
// void pointer for state.
struct continues_ctx {
  const std::string* key;
  bool found;
};

void find_continued(void* ctx, const char* key, int key_len, void* value,
                    int value_len) {
  continues_ctx* c = static_cast<continues_ctx*>(ctx);
  if (value == nullptr || value_len <= 0) return;
  const std::string whole = std::string(key, static_cast<size_t>(key_len)) +
                            std::string(static_cast<const char*>(value),
                                        static_cast<size_t>(value_len));
  // The comparison is strict: an entry "ab" with value bytes "c" spells "abc", which "abcd"
  // continues but "abc" itself does not.
  if (c->key->size() > whole.size() &&
      c->key->compare(0, whole.size(), whole) == 0) {
    c->found = true;
  }
}

// Whether key begins with the key and value bytes of some entry of the
// tree and goes on: the one kind of key an XDB file cannot place.
bool continues_an_entry(const tavu::hash_tree* tree, const std::string& key) {
  continues_ctx c = {&key, false};
  // A walk that reports failure counts as no continuation, even if a match was seen before it
  // stopped.
  return tavu::hash_tree_walk(tree, &find_continued, &c) && c.found;
}

std::string entry_text(const word_entry& e) {
  char buf[96];
  // The precision in %.2s stops the read after two bytes, so attr needs no terminator.
  std::snprintf(buf, sizeof buf, "tf %g idf %g flags %02x attr %.2s",
                static_cast<double>(e.tf), static_cast<double>(e.idf), e.flags,
                e.attr);
  return buf;
}

// Floats are compared by their bytes, not with ==: a fast path has to hand back the stored value
// bit for bit, so 0.0 and -0.0 count as different.
bool same_entry(const word_entry& a, const word_entry& b) {
  return std::memcmp(&a.tf, &b.tf, sizeof a.tf) == 0 &&
         std::memcmp(&a.idf, &b.idf, sizeof a.idf) == 0 && a.flags == b.flags &&
         a.attr[0] == b.attr[0] && a.attr[1] == b.attr[1];
}

// The bucket walk's answer: the tree is not frozen.
bool slow_find(const tavu::hash_tree* tree, const std::string& key,
               word_entry* out) {
  int len = 0;
  const void* v =
      tavu::hash_tree_get(tree, key.data(), static_cast<int>(key.size()), &len);
  // A value too short for a word entry counts as not found, and out is left as the caller set it.
  if (v == nullptr || len < tavu::WORD_ENTRY_SIZE) return false;
  std::memcpy(out, v, tavu::WORD_ENTRY_SIZE);
  return true;
}

std::string differ(const char* what, const std::string& key, bool fast_found,
                   const word_entry& fast, bool slow_found,
                   const word_entry& slow) {
  return std::string(what) + " " + shown(key) + ": " +
         (fast_found ? entry_text(fast) : "none") + ", the slow path " +
         (slow_found ? entry_text(slow) : "none");
}

}  // namespace

// Lists each run of 1 to max_chars characters starting at any character of the text, then the
// words, each key once and in order of first appearance. "abc" with max_chars 2 gives a, ab, b,
// bc, c. Substrings that are no words matter as much as the words, since they test the misses.
std::vector<std::string> keys_of(const std::string& text,
                                 const std::vector<std::string>& words,
                                 int max_chars) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (size_t a = 0; a < text.size();
       a += utf8_len(static_cast<unsigned char>(text[a]))) {
    size_t b = a;
    for (int n = 0; n < max_chars && b < text.size(); ++n) {
      b += utf8_len(static_cast<unsigned char>(text[b]));
      // The length comes from the lead byte alone, so a character cut off at the end of the text
      // would reach past it; no key is made of it.
      if (b > text.size()) break;
      std::string k = text.substr(a, b - a);
      if (seen.insert(k).second) keys.push_back(k);
    }
  }
  for (const std::string& w : words) {
    if (seen.insert(w).second) keys.push_back(w);
  }
  return keys;
}

// Writes the words as dictionary text with the same numbers and attributes that tree_of assigns by
// position, so word 8 is followed by " 2 5 cn". The two formulas have to change together.
std::string word_list_text(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    char vals[64];
    std::snprintf(vals, sizeof vals, " %d %d %cn\n",
                  1 + static_cast<int>(i % 7), 2 + static_cast<int>(i % 5),
                  static_cast<char>('a' + i % 3));
    out += words[i] + vals;
  }
  return out;
}

// Builds two equal trees because freezing changes one of them: the other stays unfrozen and gives
// the reference answers by the bucket walk.
std::string check_index_lookup(const std::vector<std::string>& words,
                               const std::vector<std::string>& keys) {
  tavu::hash_tree* slow = tree_of(words);
  tavu::hash_tree* fast = tree_of(words);
  if (slow == nullptr || fast == nullptr) {
    tavu::hash_tree_destroy(slow);
    tavu::hash_tree_destroy(fast);
    return "out of memory";
  }
  // The stack takes the tree over and freezes it.
  tavu::dict_layer* top = tavu::dict_layer_from_tree(fast);
  const tavu::frozen_index* index = tavu::dict_stack_single_index(top);
  // A missing index is a failure in itself, and the loop then ends before index is used.
  std::string failure = index == nullptr ? "a lone tree gave no index" : "";
  for (const std::string& key : keys) {
    if (!failure.empty()) break;
    const int len = static_cast<int>(key.size());
    word_entry want{}, got{}, merged{};
    const bool want_found = slow_find(slow, key, &want);
    const int found = tavu::dict_index_find(
        index, key.data(), len, tavu::key_hash(key.data(), len), &got);
    // -1: no 12-byte entry in place, the stack answers (checked below).
    const bool index_differs =
        found >= 0 &&
        ((found == 1) != want_found || (found == 1 && !same_entry(got, want)));
    if (index_differs) {
      failure = differ("index", key, found == 1, got, want_found, want);
    }
    // The stack is asked for every key, also when the index has answered, so both routes are held
    // to the same reference.
    const bool stack_found =
        tavu::dict_stack_find(top, key.data(), len, &merged);
    // An index failure already noted is kept, so the message names the first path that went wrong.
    if (failure.empty() && (stack_found != want_found ||
                            (stack_found && !same_entry(merged, want)))) {
      failure = differ("stack", key, stack_found, merged, want_found, want);
    }
  }
  tavu::dict_stack_release(top);
  tavu::hash_tree_destroy(slow);
  return failure;
}

namespace {

// Whether a word of the rule set is longer than key and begins with it (or,
// with numbers on, key is a digit, which begins a group of digits), by a
// walk over every word.
bool begins_longer_rule_word(const tavu::rule_set* rules,
                             const std::string& key) {
  // Without rules or without a key there is nothing to begin, so the caller makes no demand on the
  // remembered bit.
  if (rules == nullptr || key.empty()) return false;
  if ((rules->options & tavu::RULE_OPTION_NUMBERS) &&
      tavu::is_digit(static_cast<unsigned char>(key[0]))) {
    return true;
  }
  const tavu::hash_map_entry* words = tavu::hash_map_entries(rules->word_map);
  for (uint32_t i = 0, n = tavu::hash_map_count(rules->word_map); i < n; ++i) {
    // The length test comes first, so memcmp stays within the word; being strict, it also leaves
    // out a word equal to the key.
    if (words[i].key_len > static_cast<int32_t>(key.size()) &&
        std::memcmp(words[i].key, key.data(), key.size()) == 0) {
      return true;
    }
  }
  return false;
}

// One remembered answer for key against direct lookups of the handle's
// dictionaries and rules: "" when they agree.
std::string check_answer(tavu_handle* h, const std::string& key, bool found,
                         const word_entry& entry, uint8_t section,
                         uint8_t rule_head) {
  const int len = static_cast<int>(key.size());
  word_entry want{};
  const bool want_found =
      tavu::dict_stack_find(h->dicts, key.data(), len, &want);
  if (found != want_found || (want_found && !same_entry(entry, want))) {
    return differ("answer of", key, found, entry, want_found, want);
  }
  const tavu::rule_section* want_section =
      h->rules != nullptr
          ? tavu::rule_section_of_word(h->rules, key.data(), len)
          : nullptr;
  // The remembered section is a small number; it is turned back into a section pointer, and a null
  // on both sides means the word has no section.
  if (tavu::char_answer_section_of(h->rules, section) != want_section) {
    return "answer of " + shown(key) + ": section";
  }
  // The remembered bit may say "perhaps" of a character that begins no
  // longer rule word, never "no" of one that does.
  if (begins_longer_rule_word(h->rules, key) && rule_head == 0) {
    return "answer of " + shown(key) + ": begins a rule word";
  }
  return "";
}

}  // namespace

// Segments the text to fill the handle's scratch memory, then inspects what was remembered there.
// Answers live in two stores, hashed places and fixed slots, and both are gone through.
// slots_used, if given, receives the number of slots examined, so a caller can tell whether any
// were in use.
std::string check_char_answers(tavu_handle* h, const std::string& text,
                               int* slots_used) {
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = tavu_get_result(h)) tavu_free_result(list);
  if (slots_used != nullptr) *slots_used = 0;
  if (h->scratch == nullptr) return "";  // no multi-byte run was segmented
  const tavu::char_answer* answers = tavu::run_scratch_answers(h->scratch);
  for (int i = 0; i < (1 << tavu::CHAR_ANSWER_PLACE_BITS); ++i) {
    const tavu::char_answer& a = answers[i];
    if (a.len == 0) continue;
    char bytes[4];
    for (int b = 0; b < a.len; ++b) {
      // The bytes are packed with the first one lowest: 0xADB8E4 with length 3 unpacks to E4 B8
      // AD.
      bytes[b] = static_cast<char>((a.bytes >> (8 * b)) & 0xFF);
    }
    const std::string key(bytes, a.len);
    // A character that has a slot of its own must be remembered there and nowhere else.
    if (tavu::char_slot_index(a.bytes, a.len) >= 0) {
      return "answer of " + shown(key) + " in a place, not in its slot";
    }
    const std::string failure =
        check_answer(h, key, a.found != 0, a.entry, a.section, a.rule_head);
    if (!failure.empty()) return failure;
  }
  uint8_t generation;
  const tavu::char_slot* slots =
      tavu::run_scratch_slots(h->scratch, &generation);
  for (int k = 0; k < tavu::CHAR_SLOTS; ++k) {
    const tavu::char_slot& a = slots[k];
    // Slots are valid for one generation only; those left from another are skipped, not compared.
    if (!tavu::char_slot_holds(&a, generation)) continue;
    char bytes[3];
    // char_slot_bytes fills the buffer and returns the length; as an argument it is evaluated
    // before the string constructor reads the buffer.
    const std::string key(bytes, tavu::char_slot_bytes(k, bytes));
    if (slots_used != nullptr) ++*slots_used;
    const std::string failure = check_answer(h, key, (a.mark & 1) != 0, a.entry,
                                             a.section, a.rule_head);
    if (!failure.empty()) return failure;
  }
  return "";
}

// Writes the tree to a file at path, asks the file for every key in each round and compares the
// bytes with the tree's. Two or more rounds are needed for keys to be asked again after an earlier
// answer could have been remembered. Whatever stood at path is deleted.
std::string check_xdb_memo(const std::vector<std::string>& words,
                           const std::vector<std::string>& keys,
                           const std::string& path, int rounds) {
  tavu::hash_tree* tree = tree_of(words);
  if (tree == nullptr) return "out of memory";
  std::string failure;
  tavu::xdb_handle* xdb = nullptr;
  std::remove(path.c_str());  // a new file is made, never one replaced
  const tavu::xdb_write_result w =
      tavu::hash_tree_write_xdb(tree, path.c_str(), tavu::XDB_FILE_PRIVATE);
  if (w.status == tavu::xdb_write_status::key_unplaceable) {
    // Refused soundly only when the key does go on past another entry's
    // whole key and value, and then no file may be left.
    const std::string key(w.key, static_cast<size_t>(w.key_len));
    if (!continues_an_entry(tree, key)) {
      failure = "write refused " + shown(key) + ", which continues no entry";
    } else if (std::FILE* left = std::fopen(path.c_str(), "rb")) {
      std::fclose(left);
      failure = "refused write left " + path;
    }
    tavu::hash_tree_destroy(tree);
    return failure;
  }
  if (w.status != tavu::xdb_write_status::done) {
    failure = "cannot write " + path;
  } else if ((xdb = tavu::xdb_open_file(path.c_str(), 'r')) == nullptr) {
    failure = "cannot open " + path;
  }
  for (int r = 0; r < rounds && failure.empty(); ++r) {
    for (size_t i = 0; i < keys.size() && failure.empty(); ++i) {
      // Every other round backwards, so the memo's places are taken in
      // another order.
      const std::string& key = r % 2 == 0 ? keys[i] : keys[keys.size() - 1 - i];
      const int len = static_cast<int>(key.size());
      char got[tavu::WORD_ENTRY_SIZE] = {};
      const int n = tavu::xdb_lookup_into(xdb, key.data(), len, got,
                                          tavu::WORD_ENTRY_SIZE);
      int want_len = 0;
      const void* want = tavu::hash_tree_get(tree, key.data(), len, &want_len);
      const int want_n = want == nullptr ? 0 : want_len;
      // Lengths are compared first. The n > 0 test keeps memcmp away from the null want of a key
      // that both sides miss.
      if (n != want_n ||
          (n > 0 && std::memcmp(got, want, static_cast<size_t>(n)) != 0)) {
        failure = "xdb " + shown(key) + " round " + std::to_string(r) + ": " +
                  std::to_string(n) + " bytes, the tree " +
                  std::to_string(want_n);
      }
    }
  }
  // Closed before it is removed, since some platforms refuse to delete an open file.
  if (xdb != nullptr) tavu::xdb_close_file(xdb);
  std::remove(path.c_str());
  tavu::hash_tree_destroy(tree);
  return failure;
}

}  // namespace tavu_test
