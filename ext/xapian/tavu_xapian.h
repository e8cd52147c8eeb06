// SPDX-License-Identifier: MIT
// tavu_xapian: Chinese text into Xapian through libtavu.
//
//   tavu::segmenter seg("utf8");
//   seg.add_dict("/usr/local/share/tavu/dict-utf8.xdb", tavu::dict_in_memory);
//   seg.set_rules("/usr/local/share/tavu/rules-utf8.ini");
//   Xapian::Document doc;
//   doc.set_data(text);
//   tavu::xapian::index_text(seg, doc, text);          // terms with positions
//   db.add_document(doc);
//   Xapian::Enquire enquire(db);
//   enquire.set_query(tavu::xapian::parse_query(seg, "浦东 \"新区 工作\""));
//
// Documents are cut in index mode: each token is a term at its own
// position, and the dictionary words inside it are terms at the same
// position, so a search for 浦东 finds 上海市浦东新区 and phrases over the
// tokens match as they do over plain tokens. Queries are cut plainly. The
// search filters set on the segmenter's handle (tavu_set_search: parts,
// single characters, folding, pinyin; tavu_set_search_file: stop words,
// synonyms) apply to both, as tavu_get_search_tokens gives them: a folded
// form, a reading or a synonym is a term at its token's position, and a
// query's tokens of one position are OP_SYNONYM alternatives. Terms
// are the tokens' bytes with ASCII letters folded to small letters, after
// an optional prefix; blanks and punctuation are not indexed, and a token
// whose term would be longer than Xapian's limit (245 bytes) is left out,
// as Xapian's own TermGenerator leaves out long words.
//
// Uses libtavu through its public headers only. Errors are exceptions:
// tavu::error from the segmenter's setup, and with the library's status
// message when a text cannot be cut whole (words lost to memory: the
// document is not half indexed in silence); std::length_error for a text
// over INT_MAX bytes; Xapian::Error from Xapian.
#ifndef TAVU_EXT_XAPIAN_TAVU_XAPIAN_H_
#define TAVU_EXT_XAPIAN_TAVU_XAPIAN_H_

#include <string>
#include <string_view>

#include <xapian.h>

#include "tavu.hpp"

namespace tavu {
namespace xapian {

// Xapian's longest term, in bytes.
constexpr std::size_t kMaxTermBytes = 245;

struct index_options {
  std::string prefix;           // put before every term ("" for none)
  bool index_mode = true;       // false: cut as a query is (the plain
                                // tokens, the filters' query forms)
  Xapian::termcount wdf_inc = 1;  // added to a term's wdf per occurrence
};

// Adds the terms of text (in seg's charset) to doc with positions from
// first_pos on: each token one position, its sub-words at that position.
// Returns the position after the last token's, to index another field
// after a gap. seg is used (not changed) by the call: one thread at a
// time, as any segmenter.
Xapian::termpos index_text(segmenter& seg, Xapian::Document& doc,
                           std::string_view text,
                           const index_options& options = index_options(),
                           Xapian::termpos first_pos = 1);

// A query from what a user typed: the plain tokens of each unquoted part
// as terms, each double-quoted part as a phrase of its tokens (a single
// token as its term), all joined with op (OP_AND: every word must be
// there; OP_OR for ranked any-word search). An unclosed quote runs to the
// end. Text with no term gives Xapian's empty query (MatchNothing).
Xapian::Query parse_query(segmenter& seg, std::string_view query,
                          const std::string& prefix = std::string(),
                          Xapian::Query::op op = Xapian::Query::OP_AND);

// The term a token's bytes make: prefix, then the bytes with ASCII letters
// in small letters; empty for blanks and punctuation or a term too long.
std::string term_of(std::string_view word, const std::string& prefix);

}  // namespace xapian
}  // namespace tavu

#endif  // TAVU_EXT_XAPIAN_TAVU_XAPIAN_H_
