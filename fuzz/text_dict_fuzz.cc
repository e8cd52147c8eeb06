// SPDX-License-Identifier: MIT
// fuzz/text_dict_fuzz.cc: arbitrary bytes as a text dictionary.
//
// The bytes (at most kMaxFile) are written as a word list in the private
// scratch directory, which TMPDIR also points into, so the XDB cache of the
// import is written there. The list is imported five times: with the UTF-8
// widths and no cache (the cache is built), with the UTF-8 widths again
// (the cache is newer than the list and is searched in place), the same
// with DICT_IN_MEMORY (the cache is loaded into a tree), with the
// double-byte widths (the cache records the widths its prefixes were cut
// by: a new parse), and, after the list's time has been moved past the
// cache's, with the UTF-8 widths again (the cache is rebuilt).
//
// Checks: every import of the readable list gives a layer; a missing list
// gives none. When the list holds no zero byte and no line longer than the
// import reads at once, each layer is compared with a model built here from
// the format (a std::map of word and prefix entries): lines with a number
// that is not finite are skipped, every word has ENTRY_IS_WORD and the tf,
// idf and attribute of its last line, every
// prefix of two or more characters that is not a word has ENTRY_HAS_LONGER
// alone with zero weights and an empty attribute, strings that are neither
// are not found, and a layer read from the cache lacks the keys longer
// than 240 bytes and reflects the widths of the import that built it.
// Whatever the bytes, the reporting read of tavu-dict check takes exactly
// the words of that first import, with their values (check_report).
// Last, handles take the list with tavu_add_dict (refused only when its
// sampled words are not of the charset; imported anew, and from
// the cache into memory) and segment a text made of its words, or of the
// list's own bytes; the lists keep pull_checked's invariants and the
// statistics agree with them (check_stats). Then the list is imported,
// changed (change_list: its lines turned or its letters shifted, in place
// or renamed over, dated earlier, the same or later) and imported again:
// that import is a new parse that matches the model of the changed list,
// and the one after it reads the new list's cache.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/char_width.h"
#include "base/decimal.h"
#include "base/status.h"
#include "dict/dict_stack.h"
#include "fuzz/fuzz_util.h"
#include "store/hash_tree.h"
#include "store/text_dict.h"
#include "store/word_entry.h"
#include "tavu.h"
#include "tavu_ext.h"

namespace {

constexpr size_t kMaxFile = 1 << 14;
constexpr size_t kLongestModelledLine = 1000;  // the import reads 1022
constexpr int kMaxCheckedKeys = 400;

struct model_entry {
  unsigned char flags = 0;
  float tf = 0;
  float idf = 0;
  std::string attr;  // zero to two bytes
};
using model = std::map<std::string, model_entry>;

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

float field_number(const std::string& field) {
  return static_cast<float>(tavu::decimal_to_double(field.c_str(), nullptr));
}

// The entries the format gives the list under the widths; false when the
// list is outside what the model covers (zero bytes, long lines).
bool build_model(const uint8_t* data, size_t size,
                 const tavu::char_width_table* widths, model* out) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    if (end - start > kLongestModelledLine) return false;
    const std::string line = text.substr(start, end - start);
    start = end;
    if (line[0] == ';' || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_separator(line[i])) ++i;
      size_t j = i;
      while (j < line.size() && !is_separator(line[j])) ++j;
      if (j > i) fields.push_back(line.substr(i, j - i));
      i = j;
    }
    if (fields.empty()) continue;
    const std::string& w = fields[0];
    const float tf = fields.size() > 1 ? field_number(fields[1]) : 1.0f;
    const float idf = fields.size() > 2 ? field_number(fields[2]) : 1.0f;
    // A number that is not finite as a float skips its line.
    if (!std::isfinite(tf) || !std::isfinite(idf)) continue;
    model_entry& e = (*out)[w];
    e.flags |= tavu::ENTRY_IS_WORD;
    e.tf = tf;
    e.idf = idf;
    e.attr = fields.size() > 3 ? fields[3].substr(0, 2) : "@";
    size_t p = widths->width[static_cast<unsigned char>(w[0])];
    while (p < w.size()) {
      p += widths->width[static_cast<unsigned char>(w[p])];
      if (p >= w.size()) break;
      (*out)[w.substr(0, p)].flags |= tavu::ENTRY_HAS_LONGER;
    }
  }
  return true;
}

bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What a reporting read of a list says: the words it takes (the last line
// of a word winning), and whether its parts kept their promises.
struct report_words {
  std::map<std::string, model_entry> words;
  int last_line = 0;
  bool ordered = true;  // parts in file order, notes within bounds
};

void on_report(void* ctx, const tavu::list_line_report& part) {
  report_words* r = static_cast<report_words*>(ctx);
  if (part.line_no < r->last_line || part.line_no < 1 ||
      part.note_count < 0 || part.note_count > tavu::LIST_LINE_NOTES_MAX ||
      part.line_len < 0 || part.line_len > 1022 ||
      (part.word == nullptr && part.note_count == 0)) {
    r->ordered = false;
  }
  r->last_line = part.line_no;
  if (part.word == nullptr) return;
  model_entry& e = r->words[std::string(part.word->word,
                                        static_cast<size_t>(
                                            part.word->word_len))];
  e.flags = tavu::ENTRY_IS_WORD;
  e.tf = part.word->tf;
  e.idf = part.word->idf;
  e.attr.assign(part.word->attr, strnlen(part.word->attr, 2));
}

// The reporting read of tavu-dict check says of every list, whatever its
// bytes, exactly what the import in the tree layer holds: the same words
// with the same values.
void check_report(const std::string& path, const tavu::dict_layer* layer) {
  report_words r;
  FUZZ_CHECK(tavu::text_dict_read_reporting(path.c_str(), &on_report, &r));
  FUZZ_CHECK(r.ordered);
  std::map<std::string, model_entry> loaded;
  FUZZ_CHECK(tavu::hash_tree_walk(
      tavu::dict_layer_tree(layer),
      [](void* ctx, const char* key, int key_len, void* value, int len) {
        if (value == nullptr || len != tavu::WORD_ENTRY_SIZE) return;
        const tavu::word_entry e = tavu::word_entry_decode(
            static_cast<const unsigned char*>(value));
        if (!(e.flags & tavu::ENTRY_IS_WORD)) return;
        model_entry& m = (*static_cast<std::map<std::string, model_entry>*>(
            ctx))[std::string(key, static_cast<size_t>(key_len))];
        m.flags = tavu::ENTRY_IS_WORD;
        m.tf = e.tf;
        m.idf = e.idf;
        m.attr.assign(e.attr, strnlen(e.attr, 2));
      },
      &loaded));
  FUZZ_CHECK(loaded.size() == r.words.size());
  for (const auto& w : r.words) {
    auto it = loaded.find(w.first);
    FUZZ_CHECK(it != loaded.end());
    FUZZ_CHECK(same_float(it->second.tf, w.second.tf) &&
               same_float(it->second.idf, w.second.idf) &&
               it->second.attr == w.second.attr);
  }
}

// Looks key up in the one-layer stack; true when found. Checks the entry
// against want when given. A tree hands its entry out in place, a file a
// heap copy, which is freed here (a leak or a wrong free shows under ASan).
bool lookup(tavu::dict_layer* layer, const std::string& key,
            const model_entry* want) {
  tavu::word_entry* copy = nullptr;
  const tavu::word_entry* e = tavu::dict_stack_lookup(
      layer, key.data(), static_cast<int>(key.size()), &copy);
  if (e == nullptr) {
    FUZZ_CHECK(copy == nullptr);
    return false;
  }
  FUZZ_CHECK((copy != nullptr) == (layer->kind == tavu::STORE_XDB));
  FUZZ_CHECK(copy == nullptr || copy == e);
  if (want != nullptr) {
    const unsigned char bits =
        e->flags & (tavu::ENTRY_IS_WORD | tavu::ENTRY_HAS_LONGER);
    FUZZ_CHECK(bits == want->flags);
    char attr[3] = {0, 0, 0};
    std::memcpy(attr, want->attr.data(), want->attr.size());
    if (want->flags & tavu::ENTRY_IS_WORD) {
      FUZZ_CHECK(same_float(e->tf, want->tf));
      FUZZ_CHECK(same_float(e->idf, want->idf));
    } else {
      FUZZ_CHECK(e->tf == 0 && e->idf == 0);
    }
    FUZZ_CHECK(std::memcmp(e->attr, attr, 3) == 0);
  }
  std::free(copy);
  return true;
}

// Compares a layer with the model; from_cache: the layer was read from the
// cache file, which holds no key longer than 240 bytes.
void check_layer(tavu::dict_layer* layer, const model& m, bool from_cache) {
  int checked = 0;
  for (const auto& kv : m) {
    if (++checked > kMaxCheckedKeys) break;
    const std::string& key = kv.first;
    if (from_cache && key.size() > 240) {
      FUZZ_CHECK(!lookup(layer, key, nullptr));
      continue;
    }
    FUZZ_CHECK(lookup(layer, key, &kv.second));
    // Strings that are neither words nor prefixes: the word with a byte
    // more, and its first byte alone.
    std::string longer = key + "\x01";
    if (m.count(longer) == 0) FUZZ_CHECK(!lookup(layer, longer, nullptr));
    std::string first = key.substr(0, 1);
    if (m.count(first) == 0) FUZZ_CHECK(!lookup(layer, first, nullptr));
  }
}

// The list changed for a second import, as selector picks: its lines
// turned by one and a word added (a new size), or its letters shifted (the
// same size); written in place or as a new file renamed over it; dated
// 500 seconds before the first list, the same, or 500 seconds after. A
// list rewritten in place with the same size and time is the one change an
// import cannot tell, so it gets the later time.
struct list_change {
  std::string bytes;
  bool in_place;
  long mtime_delta;  // against the first list's time
};

list_change change_list(const uint8_t* data, size_t size, uint8_t selector) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  list_change c;
  if (selector & 1) {
    c.bytes = text;
    for (char& ch : c.bytes) {
      if (ch >= 'a' && ch < 'z') ++ch;
    }
  } else {
    const size_t nl = text.find('\n');
    c.bytes = nl == std::string::npos
                  ? text
                  : text.substr(nl + 1) + text.substr(0, nl + 1);
    if (!c.bytes.empty() && c.bytes.back() != '\n') c.bytes += '\n';
    c.bytes += "\xe6\x96\xb0\xe8\xaf\x8d 9 9 nz\n";
  }
  c.in_place = (selector & 2) != 0;
  static const long kDeltas[] = {-500, 0, 500, -500};
  c.mtime_delta = kDeltas[(selector >> 2) & 3];
  if (c.in_place && c.mtime_delta == 0 && c.bytes.size() == size) {
    c.mtime_delta = 500;
  }
  return c;
}

void set_mtime(const std::string& path, long delta_seconds) {
  std::error_code ec;
  std::filesystem::last_write_time(
      path,
      std::filesystem::file_time_type::clock::now() +
          std::chrono::seconds(delta_seconds),
      ec);
  FUZZ_CHECK(!ec);
}

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};

// The words of the model run together, a blank after every third; or the
// list's own bytes when there is no model.
std::string text_of_words(const model& m, const uint8_t* data, size_t size) {
  std::string text;
  int n = 0;
  for (const auto& kv : m) {
    if (text.size() + kv.first.size() > 4096) break;
    if (kv.second.flags & tavu::ENTRY_IS_WORD) {
      text += kv.first;
      if (++n % 3 == 0) text += ' ';
    }
  }
  if (m.empty()) {
    text.assign(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
  }
  return text;
}

// The first handle imports the list anew (the cache removed first), so its
// tree keeps words of any length; the second reads the cache into memory.
void segment_phase(const std::string& path, const char* cache, const model& m,
                   const uint8_t* data, size_t size) {
  const std::string text = text_of_words(m, data, size);
  const uint8_t pick = size > 0 ? data[0] : 0;
  static const int kFlags[] = {DICT_TEXT, DICT_TEXT | DICT_IN_MEMORY};
  for (int flags : kFlags) {
    if (flags == DICT_TEXT && cache != nullptr) std::remove(cache);
    std::unique_ptr<tavu_handle, handle_deleter> h(tavu_new());
    FUZZ_CHECK(h != nullptr);
    tavu_set_charset(h.get(), (pick & 1) ? "big5" : "utf-8");
    // Splitting returns every character again, which would hide a token
    // that came back too short; the first handle splits nothing.
    if (flags != DICT_TEXT) {
      tavu_set_multi(h.get(), ((pick >> 2) & 0x0f) << 12);
    }
    // A list whose sampled words are not of the handle's charset is
    // refused with that reason; any other is taken.
    tavu::status st = {};
    const bool fits = tavu::dict_file_fits_charset(
        path.c_str(), DICT_TEXT,
        (pick & 1) ? &tavu::dbcs_widths : &tavu::utf8_widths, &st);
    tavu::status_clear(&st);
    FUZZ_CHECK((tavu_add_dict(h.get(), path.c_str(), flags) == 0) == fits);
    if (!fits) {
      FUZZ_CHECK(tavu_status(h.get()) == TAVU_STATUS_WRONG_CHARSET);
      continue;
    }
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    const int len = static_cast<int>(text.size());
    tavu_fuzz::token_lists lists =
        tavu_fuzz::pull_checked(h.get(), copy.get(), len,
                                {false, true, flags == DICT_TEXT});
    tavu_fuzz::check_stats(h.get(), copy.get(), lists, pick >> 1, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFile) return 0;
  const std::string& dir = tavu_fuzz::scratch_dir();
  const std::string path = dir + "/dict.txt";
  FUZZ_CHECK(tavu_fuzz::write_file(path, data, size));
  set_mtime(path, -1000);
  char full[tavu::DICT_PATH_MAX];
  char cache_buf[tavu::DICT_PATH_MAX];
  const char* cache = nullptr;
  if (tavu::dict_full_path(path.c_str(), full) &&
      tavu::text_dict_cache_path(full, cache_buf)) {
    cache = cache_buf;
    std::remove(cache);
  }

  model utf8_model;
  model dbcs_model;
  const bool modelled =
      build_model(data, size, &tavu::utf8_widths, &utf8_model) &&
      build_model(data, size, &tavu::dbcs_widths, &dbcs_model);

  // Built from the list; the cache is written.
  tavu::dict_layer* built =
      tavu::dict_layer_from_text(path.c_str(), 0, &tavu::utf8_widths);
  FUZZ_CHECK(built != nullptr && built->kind == tavu::STORE_TREE);
  if (modelled) check_layer(built, utf8_model, false);
  check_report(path, built);

  // The cache is newer than the list, so it is reused: searched in place.
  // A cache that could not be written or opened means a new import.
  tavu::dict_layer* reused =
      tavu::dict_layer_from_text(path.c_str(), 0, &tavu::utf8_widths);
  FUZZ_CHECK(reused != nullptr);
  const bool cache_used = reused->kind == tavu::STORE_XDB;
  if (modelled) check_layer(reused, utf8_model, cache_used);

  tavu::dict_layer* loaded =
      tavu::dict_layer_from_text(path.c_str(), DICT_IN_MEMORY, &tavu::utf8_widths);
  FUZZ_CHECK(loaded != nullptr && loaded->kind == tavu::STORE_TREE);
  if (modelled) check_layer(loaded, utf8_model, cache_used);

  // Other widths cut other prefixes: never the cache of the UTF-8 import.
  tavu::dict_layer* other =
      tavu::dict_layer_from_text(path.c_str(), 0, &tavu::dbcs_widths);
  FUZZ_CHECK(other != nullptr && other->kind == tavu::STORE_TREE);
  if (modelled) check_layer(other, dbcs_model, false);
  tavu::dict_stack_release(other);

  // A list newer than its cache is imported again.
  set_mtime(path, 1000);
  tavu::dict_layer* rebuilt =
      tavu::dict_layer_from_text(path.c_str(), 0, &tavu::utf8_widths);
  FUZZ_CHECK(rebuilt != nullptr && rebuilt->kind == tavu::STORE_TREE);
  if (modelled) check_layer(rebuilt, utf8_model, false);

  tavu::dict_stack_release(built);
  tavu::dict_stack_release(reused);
  tavu::dict_stack_release(loaded);
  tavu::dict_stack_release(rebuilt);

  segment_phase(path, cache, utf8_model, data, size);

  // The list changed between two imports: the next import reads the new
  // list, never the cache of the old one, and then reuses its own cache.
  {
    FUZZ_CHECK(tavu_fuzz::write_file(path, data, size));
    set_mtime(path, -1000);
    tavu::dict_layer* old_list =
        tavu::dict_layer_from_text(path.c_str(), 0, &tavu::utf8_widths);
    FUZZ_CHECK(old_list != nullptr);
    tavu::dict_stack_release(old_list);
    const list_change c = change_list(data, size, size > 0 ? data[size - 1] : 0);
    const std::string target = c.in_place ? path : path + ".new";
    FUZZ_CHECK(tavu_fuzz::write_file(target, c.bytes));
    set_mtime(target, -1000 + c.mtime_delta);
    if (!c.in_place) FUZZ_CHECK(std::rename(target.c_str(), path.c_str()) == 0);
    model changed;
    const bool changed_modelled =
        build_model(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                    c.bytes.size(), &tavu::utf8_widths, &changed);
    tavu::dict_layer* fresh =
        tavu::dict_layer_from_text(path.c_str(), 0, &tavu::utf8_widths);
    FUZZ_CHECK(fresh != nullptr && fresh->kind == tavu::STORE_TREE);
    if (changed_modelled) check_layer(fresh, changed, false);
    tavu::dict_stack_release(fresh);
    tavu::dict_layer* again =
        tavu::dict_layer_from_text(path.c_str(), 0, &tavu::utf8_widths);
    FUZZ_CHECK(again != nullptr);
    if (changed_modelled) {
      check_layer(again, changed, again->kind == tavu::STORE_XDB);
    }
    tavu::dict_stack_release(again);
  }

  const std::string missing = dir + "/missing.txt";
  FUZZ_CHECK(tavu::dict_layer_from_text(missing.c_str(), 0, &tavu::utf8_widths) ==
             nullptr);
  return 0;
}
