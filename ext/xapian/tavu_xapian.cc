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

// Appends the terms of the plain tokens of text.
void plain_terms(segmenter& seg, std::string_view text,
                 const std::string& prefix, std::vector<std::string>* out) {
  for (const token& t : seg.tokens(text, false)) {
    std::string term = term_of(t.word, prefix);
    if (!term.empty()) out->push_back(std::move(term));
  }
}

Xapian::Query terms_query(const std::vector<std::string>& terms,
                          Xapian::Query::op op) {
  if (terms.empty()) return Xapian::Query();
  if (terms.size() == 1) return Xapian::Query(terms[0]);
  return Xapian::Query(op, terms.begin(), terms.end());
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
  // Tokens in batches straight from the C interface: no allocation per
  // text beyond the terms themselves.
  constexpr int kBatch = 256;
  int32_t byte_pos[kBatch], byte_len[kBatch];
  tavu_token_batch batch = {};
  batch.cap = kBatch;
  batch.byte_pos = byte_pos;
  batch.byte_len = byte_len;
  tavu_handle* h = seg.get();
  if (text.size() > static_cast<std::size_t>(INT_MAX))
    throw std::length_error("tavu_xapian: a text over INT_MAX bytes");
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  Xapian::termpos pos = first_pos;
  // The span of the last token given a position: in index mode the words
  // inside it follow it and take its position.
  std::size_t span_start = 0, span_end = 0;
  bool have_span = false, span_positioned = false;
  std::string term;
  for (;;) {
    int n = options.index_mode ? tavu_get_index_tokens(h, &batch)
                               : tavu_get_tokens(h, &batch);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      std::size_t start = static_cast<std::size_t>(byte_pos[i]);
      std::size_t end = start + static_cast<std::size_t>(byte_len[i]);
      if (start > text.size()) start = text.size();
      if (end > text.size()) end = text.size();
      bool inside = options.index_mode && have_span && start >= span_start &&
                    end <= span_end && end > start;
      if (!inside) {
        span_start = start;
        span_end = end;
        have_span = true;
        span_positioned = false;
      }
      term = term_of(text.substr(start, end - start), options.prefix);
      if (term.empty()) continue;
      // A token left out (punctuation) takes no position; its sub-words,
      // had it any, take the one the next token would have had.
      if (!span_positioned) {
        span_positioned = true;
        ++pos;
      }
      doc.add_posting(term, pos - 1, options.wdf_inc);
    }
  }
  return pos;
}

Xapian::Query parse_query(segmenter& seg, std::string_view query,
                          const std::string& prefix, Xapian::Query::op op) {
  std::vector<Xapian::Query> parts;
  std::vector<std::string> loose;
  std::size_t i = 0;
  while (i < query.size()) {
    std::size_t quote = query.find('"', i);
    std::size_t stop = quote == std::string_view::npos ? query.size() : quote;
    plain_terms(seg, query.substr(i, stop - i), prefix, &loose);
    if (quote == std::string_view::npos) break;
    std::size_t close = query.find('"', quote + 1);
    std::size_t end = close == std::string_view::npos ? query.size() : close;
    std::vector<std::string> phrase;
    plain_terms(seg, query.substr(quote + 1, end - quote - 1), prefix,
                &phrase);
    if (!phrase.empty()) {
      parts.push_back(terms_query(phrase, Xapian::Query::OP_PHRASE));
    }
    i = close == std::string_view::npos ? query.size() : close + 1;
  }
  for (const std::string& t : loose) parts.emplace_back(t);
  if (parts.empty()) return Xapian::Query();
  if (parts.size() == 1) return parts[0];
  return Xapian::Query(op, parts.begin(), parts.end());
}

}  // namespace xapian
}  // namespace tavu
