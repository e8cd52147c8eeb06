// SPDX-License-Identifier: MIT
// libtavu for C++17: a header-only layer over the C functions of tavu.h
// and tavu_ext.h. Link against libtavu as a C program does; nothing here
// is compiled into the library.
//
//   tavu::segmenter seg("utf8");
//   seg.add_dict("/usr/local/share/tavu/dict-utf8.xdb", tavu::dict_in_memory);
//   seg.set_rules("/usr/local/share/tavu/rules-utf8.ini");
//   for (const tavu::token& t : seg.cut(text))      // text: std::string_view
//     std::cout << t.word << '/' << t.attr << ' ';
//   for (const tavu::word_stat& s : seg.tops(text, 5)) ...
//
// Errors are exceptions: tavu::error (a std::runtime_error) when a
// dictionary or rule file cannot be used or a charset name is unknown,
// std::bad_alloc when the library runs out of memory, std::length_error
// for a text over INT_MAX bytes. The things that fail are setting up a
// segmenter (files, names, memory); once set up, segmenting never fails,
// so an expected-like result would put a check on every call for errors
// that only the setup has. Constructors and RAII need exceptions to report
// anyway. Code built without exceptions (-fno-exceptions) uses the try_
// functions, which return false instead, and the std::nothrow constructor
// and fork, whose segmenter is false when it could not be made; there the
// throwing calls abort instead of throwing.
//
// Threads: as tavu.h says. A segmenter and its forks share dictionaries
// and rules through plain reference counts: use them from one thread at a
// time; give each thread a segmenter of its own.
#ifndef TAVU_HPP_
#define TAVU_HPP_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavu_ext.h"

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define TAVU_HPP_THROW(e) throw e
#else
#include <cstdlib>
#define TAVU_HPP_THROW(e) std::abort()
#endif

namespace tavu {

// A dictionary or rule file that cannot be used, or an unknown charset.
class error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Dictionary-load flags, combined with |. An XDB file (or a text list's
// XDB cache) is searched through its image, mapped and shared by every
// process (TAVU_DICT_MAPPED of tavu_ext.h: written on first use, the file
// in place where no image can be written), unless dict_in_memory or
// dict_in_place says otherwise.
enum dict_flags : int {
  dict_xdb = 0,                     // an XDB file
  dict_in_memory = DICT_IN_MEMORY,  // loaded: the image, else a private copy
  dict_text = DICT_TEXT,            // a text word list
  dict_in_place = 0x40000000,       // searched in the file, no image
};
inline dict_flags operator|(dict_flags a, dict_flags b) {
  return static_cast<dict_flags>(static_cast<int>(a) | static_cast<int>(b));
}

// Splitting modes of set_multi (tavu.h's SPLIT_ bits), combined with |.
enum split_mode : int {
  split_none = 0,
  split_short = SPLIT_SHORT,
  split_pairs = SPLIT_PAIRS,
  split_main_chars = SPLIT_MAIN_CHARS,
  split_all_chars = SPLIT_ALL_CHARS,
};
inline split_mode operator|(split_mode a, split_mode b) {
  return static_cast<split_mode>(static_cast<int>(a) | static_cast<int>(b));
}

// One token. Its word is a view into the caller's text; its attribute a
// copy (two characters fit a std::string without allocating).
struct token {
  std::string_view word;  // the token's bytes in the text
  std::size_t offset;     // of its first byte in the text
  float weight;           // its idf
  std::string attr;       // the attribute code ("n", "nr", "un")
};

// One token of the search filters (segmenter::search_tokens): its own
// bytes (a folded form, a pinyin reading), the stretch of the text it
// stands for, its position (the tokens of one position are alternatives)
// and its attribute.
struct search_token {
  std::string word;
  std::size_t offset;  // of the stretch's first byte in the text
  std::size_t length;  // of the stretch, in bytes
  int position;
  std::string attr;
};

// Search options (TAVU_SEARCH_* of tavu_ext.h), combined with |.
enum search_options : int {
  search_none = 0,
  search_parts = TAVU_SEARCH_PARTS,
  search_chars = TAVU_SEARCH_CHARS,
  search_query_units = TAVU_SEARCH_QUERY_UNITS,
  search_fold = TAVU_SEARCH_FOLD,
  search_pinyin = TAVU_SEARCH_PINYIN,
  search_initials = TAVU_SEARCH_INITIALS,
};
inline search_options operator|(search_options a, search_options b) {
  return static_cast<search_options>(static_cast<int>(a) |
                                     static_cast<int>(b));
}

// The toneless pinyin of UTF-8 text (tavu_pinyin): "beijing", or "bj"
// with initials, "bei jing" with spaced. Throws tavu::error on bytes that
// are not UTF-8.
inline std::string pinyin(std::string_view text, bool initials = false,
                          bool spaced = false) {
  const int flags = (initials ? TAVU_PINYIN_INITIALS : 0) |
                    (spaced ? TAVU_PINYIN_SPACED : 0);
  const int n = tavu_pinyin(text.data(), static_cast<int>(text.size()), flags,
                            nullptr, 0);
  if (n < 0) TAVU_HPP_THROW(error("tavu: the text is not UTF-8"));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  tavu_pinyin(text.data(), static_cast<int>(text.size()), flags, &out[0], n + 1);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// One element of the statistics, owning its word.
struct word_stat {
  std::string word;
  float weight;          // summed weight of the counted occurrences
  std::uint64_t occurrences;  // in full (tavu_word_stat_count)
  std::string attr;      // attribute of the first occurrence
};

namespace detail {

// The flags tavu_add_dict takes for dict_flags: the image mapped unless
// the file is loaded or searched in place.
inline int library_flags(dict_flags flags) noexcept {
  const int f = static_cast<int>(flags);
  if (f & dict_in_place) return f & ~(dict_in_place | TAVU_DICT_MAPPED);
  return (f & DICT_IN_MEMORY) ? f : f | TAVU_DICT_MAPPED;
}

struct list_deleter {
  void operator()(tavu_token* list) const { tavu_free_result(list); }
};
using token_list = std::unique_ptr<tavu_token, list_deleter>;

inline int text_length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX))
    TAVU_HPP_THROW(std::length_error("tavu: a text is at most INT_MAX bytes"));
  return static_cast<int>(text.size());
}

// The attribute of a token or statistic: at most two bytes, ended early by
// a zero (a statistic's has no zero after two).
inline std::string_view attr_view(const char* attr) {
  return std::string_view(attr, attr[0] == '\0' ? 0 : attr[1] == '\0' ? 1 : 2);
}

// Copies a statistics list into a vector and frees it.
inline std::vector<word_stat> take_stats(tavu_word_stat* list) {
  std::unique_ptr<tavu_word_stat, void (*)(tavu_word_stat*)> owner(
      list, &tavu_free_tops);
  std::vector<word_stat> out;
  for (const tavu_word_stat* s = list; s != nullptr; s = s->next_stat) {
    out.push_back({s->word_text != nullptr ? s->word_text : "", s->weight_sum,
                   tavu_word_stat_count(s), std::string(attr_view(s->attr))});
  }
  return out;
}

// A zero-terminated copy of a filter; none (null) for an empty view.
class filter_arg {
 public:
  explicit filter_arg(std::string_view f) : text_(f), none_(f.empty()) {}
  const char* get() const { return none_ ? nullptr : text_.c_str(); }

 private:
  std::string text_;
  bool none_;
};

inline bool known_charset(std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
      if (x != b[i]) return false;
    }
    return true;
  };
#define TAVU_HPP_NAME_(n, canonical) \
  if (same(name, n)) return true;
  TAVU_CHARSET_NAMES(TAVU_HPP_NAME_)
#undef TAVU_HPP_NAME_
  return false;
}

}  // namespace detail

// The tokens of one text, pulled from the library batch by batch as they
// are iterated: for (const tavu::token& t : seg.cut(text)), or auto&. An
// input range: each begin() sends the text again and starts from its
// first byte, and one iteration at a time runs per segmenter. The text and
// the segmenter must outlive the range, unless the range owns them: cut()
// of a temporary segmenter (tavu::segmenter("utf8").cut(text)) takes the
// segmenter over, cut() of a temporary std::string keeps the string; the
// tokens' views then point into the range's copy, valid while it lives.
class token_range {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = token;
    using difference_type = std::ptrdiff_t;
    using pointer = const token*;
    using reference = const token&;

    iterator() = default;
    const token& operator*() const { return current_; }
    const token* operator->() const { return &current_; }
    iterator& operator++() {
      node_ = node_->next;
      if (node_ == nullptr) node_ = range_->next_batch();
      fill();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const iterator& o) const { return node_ == o.node_; }
    bool operator!=(const iterator& o) const { return node_ != o.node_; }

   private:
    friend class token_range;
    iterator(token_range* range, const tavu_token* node)
        : range_(range), node_(node) {
      fill();
    }
    // The token the iterator stands on, made once per step.
    void fill() {
      if (node_ == nullptr) return;
      const std::string_view text = range_->text();
      std::size_t pos = static_cast<std::size_t>(node_->byte_pos);
      std::size_t len = node_->byte_len;
      if (pos > text.size()) pos = text.size();
      if (len > text.size() - pos) len = text.size() - pos;
      current_.word = text.substr(pos, len);
      current_.offset = pos;
      current_.weight = node_->idf;
      current_.attr.assign(detail::attr_view(node_->attr));
    }
    token_range* range_ = nullptr;
    const tavu_token* node_ = nullptr;  // null: the end
    token current_{};
  };

  iterator begin() {
    const std::string_view t = text();
    tavu_send_text(handle_, t.data(), detail::text_length(t));
    batch_.reset();
    return iterator(this, next_batch());
  }
  iterator end() { return iterator(this, nullptr); }

  // Every token, in a vector.
  std::vector<token> to_vector() {
    std::vector<token> out;
    for (const token& t : *this) out.push_back(t);
    return out;
  }

 private:
  friend class segmenter;
  struct handle_deleter {
    void operator()(tavu_handle* h) const { tavu_free(h); }
  };

  token_range(tavu_handle* h, std::string_view text, bool index)
      : handle_(h), view_(text), index_(index) {}
  // Owning the text, the handle, or both.
  token_range(tavu_handle* h, std::string&& text, bool index)
      : handle_(h), owned_text_(std::move(text)), owns_text_(true),
        index_(index) {}
  void own_handle() { owned_handle_.reset(handle_); }

  std::string_view text() const {
    return owns_text_ ? std::string_view(owned_text_) : view_;
  }

  // The first token of the next batch (this one freed), or null.
  const tavu_token* next_batch() {
    batch_.reset(index_ ? tavu_get_index_result(handle_)
                        : tavu_get_result(handle_));
    return batch_.get();
  }

  tavu_handle* handle_;
  std::unique_ptr<tavu_handle, handle_deleter> owned_handle_;
  std::string_view view_;
  std::string owned_text_;
  bool owns_text_ = false;
  bool index_;
  detail::token_list batch_;
};

// A segmenter: a tavu_handle owned for its lifetime, with its charset,
// dictionaries, rules and modes.
class segmenter {
 public:
  // A new segmenter with the charset's widths and nothing loaded. Throws
  // tavu::error for an unknown charset name, std::bad_alloc without memory.
  explicit segmenter(std::string_view charset = "utf8") : h_(tavu_new()) {
    if (h_ == nullptr) TAVU_HPP_THROW(std::bad_alloc());
    // A constructor that throws runs no destructor: the handle goes here.
    if (!try_set_charset(charset)) {
      tavu_free(std::exchange(h_, nullptr));
      TAVU_HPP_THROW(
          error("tavu: unknown charset '" + std::string(charset) + "'"));
    }
  }
  // The same without exceptions: false (get() null) when it could not
  // be made.
  segmenter(std::nothrow_t, std::string_view charset = "utf8") noexcept
      : h_(tavu_new()) {
    if (h_ != nullptr && !try_set_charset(charset)) {
      tavu_free(std::exchange(h_, nullptr));
    }
  }
  ~segmenter() { tavu_free(h_); }

  // False for a segmenter that could not be made or was moved from.
  explicit operator bool() const noexcept { return h_ != nullptr; }

  // A moved-from segmenter holds nothing: it is false, its throwing
  // functions throw tavu::error saying it was moved from, its try_
  // functions return false, the others do nothing.
  segmenter(segmenter&& o) noexcept
      : h_(std::exchange(o.h_, nullptr)), error_(std::move(o.error_)) {}
  segmenter& operator=(segmenter&& o) noexcept {
    if (this != &o) {
      tavu_free(h_);
      h_ = std::exchange(o.h_, nullptr);
      error_ = std::move(o.error_);
    }
    return *this;
  }
  segmenter(const segmenter&) = delete;
  segmenter& operator=(const segmenter&) = delete;

  // A segmenter sharing this one's dictionaries and rules, with its
  // charset and modes (tavu_fork). Use it from the same thread.
  segmenter fork() const {
    live();
    tavu_handle* h = tavu_fork(h_);
    if (h == nullptr) TAVU_HPP_THROW(std::bad_alloc());
    return segmenter(h);
  }
  // The same without exceptions: false when memory ran out.
  segmenter fork(std::nothrow_t) const noexcept {
    return segmenter(tavu_fork(h_));
  }

  // The C handle, for the functions of tavu.h and tavu_ext.h not wrapped
  // here. Still owned by the segmenter.
  tavu_handle* get() const noexcept { return h_; }

  // -- setup --------------------------------------------------------

  // Selects the charset by name ("utf8", "gbk", "big5" and the other
  // names of TAVU_CHARSET_NAMES). Set it before loading anything. Unlike
  // tavu_set_charset, an unknown name is an error (tavu::error), not the
  // double-byte table.
  void set_charset(std::string_view name) {
    live();
    if (!try_set_charset(name))
      TAVU_HPP_THROW(
          error("tavu: unknown charset '" + std::string(name) + "'"));
  }
  bool try_set_charset(std::string_view name) noexcept {
    if (h_ == nullptr || !detail::known_charset(name)) return false;
    const std::string copy(name);
    tavu_set_charset(h_, copy.c_str());
    return true;
  }

  // Puts a dictionary on top of the others (asked first). Throws
  // tavu::error with the library's reason ("tavu: PATH: no such file",
  // "tavu: PATH: not an XDB dictionary (the file is empty)") when it cannot
  // be opened; the try_ form returns false and keeps it in last_error().
  void add_dict(const std::string& path, dict_flags flags = dict_xdb) {
    live();
    if (!try_add_dict(path, flags)) TAVU_HPP_THROW(error(error_));
  }
  bool try_add_dict(const std::string& path,
                    dict_flags flags = dict_xdb) noexcept {
    if (h_ == nullptr) return moved_from();
    return tavu_add_dict(h_, path.c_str(), detail::library_flags(flags)) == 0 ||
           failed();
  }
  // As add_dict, the dictionaries loaded before released first (also when
  // this one fails).
  void set_dict(const std::string& path, dict_flags flags = dict_xdb) {
    live();
    if (!try_set_dict(path, flags)) TAVU_HPP_THROW(error(error_));
  }
  bool try_set_dict(const std::string& path,
                    dict_flags flags = dict_xdb) noexcept {
    if (h_ == nullptr) return moved_from();
    return tavu_set_dict(h_, path.c_str(), detail::library_flags(flags)) == 0 ||
           failed();
  }

  // Loads a rule file in place of the current rules. Throws tavu::error
  // with the library's reason when it cannot be read or holds no rule (a
  // directory, an XDB, every line passed over: "tavu: PATH: holds no rule
  // (...)"); the segmenter is then without rules. A file read with some
  // lines passed over is used: status() is TAVU_STATUS_RULE_LINES_SKIPPED
  // and status_details() lists the lines.
  void set_rules(const std::string& path) {
    live();
    if (!try_set_rules(path)) TAVU_HPP_THROW(error(error_));
  }
  bool try_set_rules(const std::string& path) noexcept {
    if (h_ == nullptr) return moved_from();
    tavu_set_rule(h_, path.c_str());
    const int code = tavu_status(h_);
    if (tavu_rule_count(h_) > 0 &&
        (code == TAVU_STATUS_NONE || code >= TAVU_STATUS_WARNING)) {
      return true;
    }
    failed();
    tavu_set_rule(h_, nullptr);
    return false;
  }
  void clear_rules() noexcept { tavu_set_rule(h_, nullptr); }
  // Rules loaded: words, pair lines and switches; -1 without rules.
  long rule_count() const noexcept { return tavu_rule_count(h_); }

  // -- what went wrong ------------------------------------------------
  // The message of the last failure of a try_ function (the one a
  // throwing function puts in its tavu::error), "" when none.
  const std::string& last_error() const noexcept { return error_; }
  // The handle's status (tavu_status of tavu_ext.h): the last failure or
  // warning, as a code, its message and the lines a load passed over.
  int status() const noexcept { return tavu_status(h_); }
  std::string status_message() const { return tavu_status_message(h_); }
  std::string status_details() const { return tavu_status_details(h_); }

  // -- modes --------------------------------------------------------

  void set_ignore(bool on) noexcept { tavu_set_ignore(h_, on ? 1 : 0); }
  void set_duality(bool on) noexcept { tavu_set_duality(h_, on ? 1 : 0); }
  void set_debug(bool on) noexcept { tavu_set_debug(h_, on ? 1 : 0); }
  void set_multi(split_mode mode) noexcept { tavu_set_multi(h_, mode); }
  // Web tokens and new words (tavu_ext.h); use_rules() for the rule
  // file's choice.
  void set_web(bool on) noexcept { tavu_set_web(h_, on ? 1 : 0); }
  void set_new_words(bool on) noexcept { tavu_set_new_words(h_, on ? 1 : 0); }
  void web_from_rules() noexcept { tavu_set_web(h_, TAVU_FROM_RULES); }
  void new_words_from_rules() noexcept {
    tavu_set_new_words(h_, TAVU_FROM_RULES);
  }

  // -- segmentation -------------------------------------------------

  // The tokens of text as a range, pulled as iterated.
  // A temporary segmenter or std::string is kept by the range
  // (token_range); any other text (std::string_view, const char*, a
  // std::string that lives on) is viewed.
  template <class Text>
  token_range cut(Text&& text) & {
    return range(std::forward<Text>(text), false);
  }
  template <class Text>
  token_range cut(Text&& text) && {
    return owning_range(range(std::forward<Text>(text), false));
  }
  // Index mode (tavu_get_index_result): each token followed by the
  // dictionary words inside it.
  template <class Text>
  token_range cut_for_index(Text&& text) & {
    return range(std::forward<Text>(text), true);
  }
  template <class Text>
  token_range cut_for_index(Text&& text) && {
    return owning_range(range(std::forward<Text>(text), true));
  }
  // Every token of text at once, copied from the library in bulk
  // (tavu_get_tokens; with index, tavu_get_index_tokens as cut_for_index):
  // far fewer calls than iterating, for long texts.
  std::vector<token> tokens(std::string_view text, bool index = false) {
    live();
    tavu_send_text(h_, text.data(), detail::text_length(text));
    constexpr int kBlock = 1024;
    std::vector<int32_t> pos(kBlock), len(kBlock);
    std::vector<float> idf(kBlock);
    std::vector<char> attr(2 * kBlock);
    tavu_token_batch batch = {};
    batch.cap = kBlock;
    batch.byte_pos = pos.data();
    batch.byte_len = len.data();
    batch.idf = idf.data();
    batch.attr = attr.data();
    std::vector<token> out;
    for (;;) {
      int n = index ? tavu_get_index_tokens(h_, &batch)
                    : tavu_get_tokens(h_, &batch);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) {
        std::size_t p = static_cast<std::size_t>(pos[i]);
        std::size_t l = static_cast<std::size_t>(len[i]);
        if (p > text.size()) p = text.size();
        if (l > text.size() - p) l = text.size() - p;
        out.push_back({text.substr(p, l), p, idf[i],
                       std::string(detail::attr_view(attr.data() + 2 * i))});
      }
    }
    tavu_send_text(h_, nullptr, 0);
    return out;
  }

  // -- statistics over a whole text ---------------------------------
  //
  // filter: comma-separated attribute codes ("n,nr"), "~" first for all
  // but them; empty for none.

  // The limit words of greatest summed weight (0: all), greatest first.
  std::vector<word_stat> tops(std::string_view text, int limit = 0,
                              std::string_view filter = {}) {
    live();
    tavu_send_text(h_, text.data(), detail::text_length(text));
    detail::filter_arg f(filter);
    std::vector<word_stat> out =
        detail::take_stats(tavu_get_tops(h_, limit, f.get()));
    tavu_send_text(h_, nullptr, 0);
    return out;
  }
  // The distinct words that pass filter, in order of first appearance.
  std::vector<word_stat> words(std::string_view text,
                               std::string_view filter = {}) {
    live();
    tavu_send_text(h_, text.data(), detail::text_length(text));
    detail::filter_arg f(filter);
    std::vector<word_stat> out =
        detail::take_stats(tavu_get_words(h_, f.get()));
    tavu_send_text(h_, nullptr, 0);
    return out;
  }
  // Whether some word of text passes filter (never without one).
  bool has_word(std::string_view text, std::string_view filter) {
    live();
    tavu_send_text(h_, text.data(), detail::text_length(text));
    detail::filter_arg f(filter);
    bool found = tavu_has_word(h_, f.get()) == 1;
    tavu_send_text(h_, nullptr, 0);
    return found;
  }

  // -- words changed at run time (tavu_ext.h) -----------------------
  // The handle's own words, on top of its dictionaries: an added word is
  // found with these values, a deleted one is no word whatever the
  // dictionaries hold. A fork has the words its source had when forked;
  // later changes stay with the segmenter that makes them.

  void add_word(std::string_view word, float tf, float idf,
                std::string_view attr = "@") {
    live();
    if (!try_add_word(word, tf, idf, attr))
      TAVU_HPP_THROW(error("tavu: cannot add the word '" + std::string(word) +
                           "': " + error_));
  }
  bool try_add_word(std::string_view word, float tf, float idf,
                    std::string_view attr = "@") noexcept {
    if (h_ == nullptr) return moved_from();
    char a[3] = {0, 0, 0};
    for (std::size_t i = 0; i < attr.size() && i < 2; ++i) a[i] = attr[i];
    if (word.size() > 240) return too_long();
    return tavu_add_word(h_, word.data(), static_cast<int>(word.size()), tf,
                         idf, a) == 0 ||
           failed();
  }
  void del_word(std::string_view word) {
    live();
    if (!try_del_word(word))
      TAVU_HPP_THROW(error("tavu: cannot delete the word '" +
                           std::string(word) + "': " + error_));
  }
  bool try_del_word(std::string_view word) noexcept {
    if (h_ == nullptr) return moved_from();
    if (word.size() > 240) return too_long();
    return tavu_del_word(h_, word.data(), static_cast<int>(word.size())) == 0 ||
           failed();
  }
  // What the dictionaries give the word, its own words included: its tf,
  // idf and attribute; false when it is no word of them.
  struct word_entry {
    float tf;
    float idf;
    std::string attr;
  };
  bool find_word(std::string_view word, word_entry* out) const noexcept {
    if (word.empty() || word.size() > 240) return false;
    float tf = 0;
    float idf = 0;
    char attr[3] = {0, 0, 0};
    if (tavu_find_word(h_, word.data(), static_cast<int>(word.size()), &tf,
                       &idf, attr) != 1) {
      return false;
    }
    if (out != nullptr) *out = word_entry{tf, idf, attr};
    return true;
  }

  // -- search filters and dictionaries that change (tavu_ext.h) -----

  // The search options; throws tavu::error (the library's reason) on a
  // bit it does not know or folding and pinyin under a charset other than
  // UTF-8.
  void set_search(search_options options) {
    if (tavu_set_search(h_, static_cast<int>(options)) != 0)
      TAVU_HPP_THROW(error(std::string("tavu: ") + tavu_status_message(h_)));
  }
  // A stop-word file (one word a line) and a synonym file (one group a
  // line, commas between words); an empty path removes it. Throws
  // tavu::error naming the file and the line; the old file stays then.
  void set_stop_words(const std::string& path) {
    search_file(TAVU_STOP_WORDS, path);
  }
  void set_synonyms(const std::string& path) {
    search_file(TAVU_SYNONYMS, path);
  }
  // The tokens of text for a search index (or, with query, a query).
  std::vector<search_token> search_tokens(std::string_view text,
                                          bool query = false) {
    live();
    tavu_send_text(h_, text.data(), detail::text_length(text));
    constexpr int kBlock = 512;
    std::vector<int32_t> pos(kBlock), len(kBlock), positions(kBlock);
    std::vector<char> attr(2 * kBlock), bytes(64 * 1024);
    tavu_token_batch batch = {};
    batch.cap = kBlock;
    batch.byte_pos = pos.data();
    batch.byte_len = len.data();
    batch.attr = attr.data();
    batch.text = bytes.data();
    batch.text_cap = static_cast<int32_t>(bytes.size());
    std::vector<search_token> out;
    for (;;) {
      int n = tavu_get_search_tokens(h_, query ? 1 : 0, &batch,
                                     positions.data());
      if (n <= 0) break;
      const char* w = bytes.data();
      for (int i = 0; i < n; ++i) {
        std::string word(w);
        w += word.size() + 1;
        out.push_back({std::move(word), static_cast<std::size_t>(pos[i]),
                       static_cast<std::size_t>(len[i]), positions[i],
                       std::string(detail::attr_view(attr.data() + 2 * i))});
      }
    }
    tavu_send_text(h_, nullptr, 0);
    return out;
  }
  // Reads the dictionaries and rules again from their files (run-time
  // words kept); throws tavu::error with the reason when one cannot be
  // read now, the old words staying.
  void reload() {
    live();
    if (tavu_reload(h_) != 0)
      TAVU_HPP_THROW(error(std::string("tavu: ") + tavu_status_message(h_)));
  }
  // Each text first checks whether a file changed and reloads if so.
  void set_reload_check(bool yes) noexcept {
    tavu_set_reload_check(h_, yes ? 1 : 0);
  }

  // -- room for the other extensions ---------------------------------
  // Dictionary images are wrapped here once tavu_ext.h declares them;
  // until then get() reaches them.

 private:
  explicit segmenter(tavu_handle* h) noexcept : h_(h) {}

  void search_file(int kind, const std::string& path) {
    live();
    if (tavu_set_search_file(h_, kind, path.empty() ? nullptr : path.c_str()) !=
        0) {
      TAVU_HPP_THROW(error(std::string("tavu: ") + tavu_search_file_error(h_)));
    }
  }
  static constexpr const char* kMovedFrom =
      "tavu: this segmenter was moved from (or could not be made)";
  // Throws when the segmenter holds no handle.
  void live() const {
    if (h_ == nullptr) TAVU_HPP_THROW(error(kMovedFrom));
  }
  // Keep the reason of a failure for last_error(); always false. The
  // message is copied: the handle's is valid only until its next call.
  bool failed() noexcept {
    error_ = std::string("tavu: ") + tavu_status_message(h_);
    return false;
  }
  bool moved_from() noexcept {
    error_ = kMovedFrom;
    return false;
  }
  bool too_long() noexcept {
    error_ = "tavu: a word is at most 240 bytes";
    return false;
  }
  template <class Text>
  token_range range(Text&& text, bool index) {
    live();
    using plain = std::remove_cv_t<std::remove_reference_t<Text>>;
    if constexpr (std::is_same_v<plain, std::string> &&
                  !std::is_lvalue_reference_v<Text>) {
      return token_range(h_, std::string(std::move(text)), index);
    } else {
      return token_range(h_, std::string_view(text), index);
    }
  }
  // The range takes the handle of a segmenter about to go.
  token_range owning_range(token_range r) {
    h_ = nullptr;
    r.own_handle();
    return r;
  }

  tavu_handle* h_;
  std::string error_;
};

}  // namespace tavu

#endif  // TAVU_HPP_
