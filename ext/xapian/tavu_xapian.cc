// SPDX-License-Identifier: MIT
#include "tavu_xapian.h"

#include <climits>
#include <stdexcept>
#include <vector>

namespace tavu {
namespace xapian {
namespace {

// The code point of the UTF-8 character at s[i] and its byte count; a
// byte that starts no valid sequence counts as one character of its own.
unsigned decode(std::string_view s, std::size_t i, std::size_t* n) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t want = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3
                   : (c >> 3) == 30 ? 4 : 0;
  if (want <= 1 || i + want > s.size()) {
    *n = 1;
    return c;
  }
  unsigned cp = c & (0x7f >> want);
  for (std::size_t k = 1; k < want; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xc0) != 0x80) {
      *n = 1;
      return c;
    }
    cp = (cp << 6) | (d & 0x3f);
  }
  *n = want;
  return cp;
}

// Blanks, controls and punctuation: ASCII, Latin-1's, general
// punctuation, CJK symbols and punctuation, full-width punctuation.
bool is_noise_char(unsigned cp) {
  if (cp <= 0x20 || cp == 0x7f) return true;
  if (cp < 0x7f) {
    return !((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') ||
             (cp >= 'a' && cp <= 'z'));
  }
  return (cp >= 0x80 && cp <= 0xbf && cp != 0xaa && cp != 0xb2 &&
          cp != 0xb3 && cp != 0xb5 && cp != 0xb9 && cp != 0xba) ||
         cp == 0xd7 || cp == 0xf7 || (cp >= 0x2000 && cp <= 0x206f) ||
         (cp >= 0x3000 && cp <= 0x3003) || (cp >= 0x3008 && cp <= 0x3011) ||
         (cp >= 0x3014 && cp <= 0x301f) || cp == 0x30fb ||
         (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff01 && cp <= 0xff0f) ||
         (cp >= 0xff1a && cp <= 0xff20) || (cp >= 0xff3b && cp <= 0xff40) ||
         (cp >= 0xff5b && cp <= 0xff65);
}

bool is_noise(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    std::size_t n;
    if (!is_noise_char(decode(word, i, &n))) return false;
    i += n;
  }
  return true;
}

// The terms of text's search tokens (a document's, or with query a
// query's), one list per position; positions of noise alone are passed
// over. Requires: text fits an int.
template <typename Sink>
void search_terms(segmenter& seg, std::string_view text, bool query,
                  const std::string& prefix, Sink sink) {
  constexpr int kBatch = 256;
  constexpr int kRoom = 16 * 1024;
  int32_t byte_pos[kBatch], byte_len[kBatch], positions[kBatch];
  std::vector<char> room(kRoom);
  tavu_token_batch batch = {};
  batch.cap = kBatch;
  batch.byte_pos = byte_pos;
  batch.byte_len = byte_len;
  batch.text = room.data();
  batch.text_cap = kRoom;
  tavu_handle* h = seg.get();
  tavu_clear_status(h);
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  std::string term;
  for (;;) {
    int n = tavu_get_search_tokens(h, query ? 1 : 0, &batch, positions);
    // Words lost to memory fail the text: a document indexed without them
    // would be a silent wrong answer.
    if (tavu_status(h) != TAVU_STATUS_NONE) {
      std::string why = tavu_status_message(h);
      tavu_send_text(h, "", 0);
      throw error("tavu_xapian: the text could not be cut whole: " + why);
    }
    if (n <= 0) break;
    const char* own = room.data();
    for (int i = 0; i < n; ++i) {
      std::string_view word(own);
      own += word.size() + 1;
      term = term_of(word, prefix);
      if (!term.empty()) sink(positions[i], term);
    }
  }
  tavu_send_text(h, "", 0);
}

void check_length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX))
    throw std::length_error("tavu_xapian: a text over INT_MAX bytes");
}

// A query's terms, one list per position.
std::vector<std::vector<std::string>> query_terms(segmenter& seg,
                                                  std::string_view text,
                                                  const std::string& prefix) {
  std::vector<std::vector<std::string>> out;
  int32_t last = -1;
  search_terms(seg, text, true, prefix,
               [&](int32_t position, const std::string& term) {
                 if (out.empty() || position != last) out.emplace_back();
                 last = position;
                 out.back().push_back(term);
               });
  return out;
}

// One position's query: its term, or its terms as synonyms.
Xapian::Query position_query(const std::vector<std::string>& terms) {
  if (terms.size() == 1) return Xapian::Query(terms[0]);
  return Xapian::Query(Xapian::Query::OP_SYNONYM, terms.begin(), terms.end());
}

}  // namespace

std::string term_of(std::string_view word, const std::string& prefix) {
  if (word.empty() || is_noise(word)) return std::string();
  if (prefix.size() + word.size() > kMaxTermBytes) return std::string();
  std::string term = prefix;
  term.reserve(prefix.size() + word.size());
  for (char c : word) {
    term.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                        : c);
  }
  return term;
}

Xapian::termpos index_text(segmenter& seg, Xapian::Document& doc,
                           std::string_view text,
                           const index_options& options,
                           Xapian::termpos first_pos) {
  check_length(text);
  // The library's positions, renumbered from first_pos over the positions
  // that have a term (punctuation takes none).
  Xapian::termpos next = first_pos;
  int32_t last = -1;
  bool any = false;
  search_terms(seg, text, !options.index_mode, options.prefix,
               [&](int32_t position, const std::string& term) {
                 if (!any || position != last) ++next;
                 any = true;
                 last = position;
                 doc.add_posting(term, next - 1, options.wdf_inc);
               });
  return next;
}

Xapian::Query parse_query(segmenter& seg, std::string_view query,
                          const std::string& prefix, Xapian::Query::op op) {
  check_length(query);
  std::vector<Xapian::Query> parts;
  std::vector<Xapian::Query> loose;
  std::size_t i = 0;
  while (i < query.size()) {
    std::size_t quote = query.find('"', i);
    std::size_t stop = quote == std::string_view::npos ? query.size() : quote;
    for (const auto& terms : query_terms(seg, query.substr(i, stop - i), prefix))
      loose.push_back(position_query(terms));
    if (quote == std::string_view::npos) break;
    std::size_t close = query.find('"', quote + 1);
    std::size_t end = close == std::string_view::npos ? query.size() : close;
    std::vector<Xapian::Query> phrase;
    for (const auto& terms :
         query_terms(seg, query.substr(quote + 1, end - quote - 1), prefix))
      phrase.push_back(position_query(terms));
    if (phrase.size() == 1) {
      parts.push_back(phrase[0]);
    } else if (!phrase.empty()) {
      parts.emplace_back(Xapian::Query::OP_PHRASE, phrase.begin(), phrase.end());
    }
    i = close == std::string_view::npos ? query.size() : close + 1;
  }
  parts.insert(parts.end(), loose.begin(), loose.end());
  if (parts.empty()) return Xapian::Query();
  if (parts.size() == 1) return parts[0];
  return Xapian::Query(op, parts.begin(), parts.end());
}

}  // namespace xapian
}  // namespace tavu
