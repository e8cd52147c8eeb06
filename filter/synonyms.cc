// SPDX-License-Identifier: MIT
// filter/synonyms.cc: synonym groups expanded in documents.
#include "filter/synonyms.h"

#include "filter/filter_input.h"
#include "filter/search_list.h"
#include "filter/word_files.h"

namespace tavu {
namespace {

// State handed through the void* of word_file_synonyms: where to add, what token to copy, and
// whether every add so far worked.
struct adder {
  search_list* out;
  search_token proto;
  bool ok = true;
};

void add_synonym(void* ctx, std::string_view word) {
  adder* a = static_cast<adder*>(ctx);
  // The visitor cannot stop the walk, so after a failed add the remaining calls do nothing. An
  // overlong word is skipped, not treated as a failure.
  if (a->ok && word.size() <= static_cast<size_t>(SEARCH_TOKEN_MAX)) {
    a->ok = search_list_put(a->out, a->proto, word);
  }
}

}  // namespace

bool filter_synonyms(const filter_input& in, const search_list& src,
                     search_list* out) {
  for (int i = 0; i < src.count; ++i) {
    const search_token& t = src.items[i];
    std::string_view s = search_text(src, i);
    // The token goes in before its synonyms. Only tokens of src are looked up, so an added synonym
    // is not expanded in turn.
    if (!search_list_put(out, t, s)) return false;
    if (in.query || in.synonyms == nullptr) continue;
    // The copy keeps t's stretch, position and weight.
    adder a{out, t};
    a.proto.kind = KIND_SYNONYM;
    a.proto.attr[0] = 's';
    a.proto.attr[1] = 'y';
    a.proto.attr[2] = '\0';
    word_file_synonyms(in.synonyms, s, add_synonym, &a);
    if (!a.ok) return false;
  }
  return true;
}

}  // namespace tavu
