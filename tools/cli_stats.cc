// SPDX-License-Identifier: MIT
// tools/cli_stats.cc: the keyword statistics of one whole input.
#include "cli_stats.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli_writer.h"
#include "tavu_ext.h"
#include "text_charset.h"

namespace tavu_cli {
namespace {

// Walks the next_stat chain and writes one line a word, as a JSON object or a TSV row; a null list
// writes nothing. The list stays the caller's to free.
void put_stat_list(const tavu_word_stat* list, const options& opts,
                   const std::string* file) {
  const text_charset cs = charset_of(opts);
  // JSON goes out as UTF-8, so only a double-byte charset needs a converter; TSV keeps the bytes
  // of the input's charset.
  std::unique_ptr<dbcs_to_utf8> to_utf8(
      opts.format == FORMAT_JSON && cs != TEXT_UTF8 ? new dbcs_to_utf8(cs)
                                                    : nullptr);
  float_text numbers;
  out_buf o;
  for (const tavu_word_stat* s = list; s != nullptr; s = s->next_stat) {
    const char* w = s->word_text != nullptr ? s->word_text : "";
    // An attribute may fill both its bytes with no zero after them, so it is measured by
    // attr_text, not strlen.
    std::string a = attr_text(s->attr);
    if (opts.format == FORMAT_JSON) {
      put_char(&o, '{');
      if (file != nullptr) {
        put_str(&o, "\"file\":");
        put_json_string(&o, file->data(), file->size(), TEXT_UTF8, nullptr);
        put_char(&o, ',');
      }
      put_str(&o, "\"word\":");
      put_json_string(&o, w, std::strlen(w), cs, to_utf8.get());
      put_str(&o, ",\"weight\":");
      // An infinite or NaN weight becomes null here, while the TSV branch writes it as the
      // number's text.
      put_json_number(&o, s->weight_sum, &numbers);
      put_str(&o, ",\"count\":");
      put_int(&o, static_cast<long long>(tavu_word_stat_count(s)));
      put_str(&o, ",\"attr\":");
      put_json_string(&o, a.data(), a.size(), cs, to_utf8.get());
      put_str(&o, "}\n");
    } else {
      if (file != nullptr) {
        put_tsv_text(&o, file->data(), file->size(), TEXT_UTF8);
        put_char(&o, '\t');
      }
      put_tsv_text(&o, w, std::strlen(w), cs);
      put_char(&o, '\t');
      numbers.put(&o, s->weight_sum);
      put_char(&o, '\t');
      put_int(&o, static_cast<long long>(tavu_word_stat_count(s)));
      put_char(&o, '\t');
      put_tsv_text(&o, a.data(), a.size(), cs);
      put_char(&o, '\n');
    }
    // Writing out at this size keeps the buffer near one chunk however long the list is; the rest
    // goes out after the loop.
    if (o.size() >= kDefaultChunk) {
      std::fwrite(o.data(), 1, o.size(), stdout);
      o.clear();
    }
  }
  if (o.size() > 0) std::fwrite(o.data(), 1, o.size(), stdout);
}

}  // namespace

// Runs the statistics over one whole input. *found is set when --has finds
// a word. False on an error, already reported.
bool stats_input(tavu_handle* h, input& in, const options& opts, bool several,
                 bool* found, run_notes* notes) {
  std::string text;
  if (!read_whole(in, &text)) return false;
  text.erase(0, bom_length(opts, text.data(), text.size()));
  check_charset(in, opts, text.data(),
                text.size() < kHeadBytes ? text.size() : kHeadBytes, notes);
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  // With a single input the name is left out, so its lines have no file field.
  const std::string* file = several ? &in.name : nullptr;
  switch (opts.stat) {
    case STAT_TOPS: {
      tavu_word_stat* list = tavu_get_tops(
          h, opts.tops, opts.have_filter ? opts.filter.c_str() : nullptr);
      put_stat_list(list, opts, file);
      tavu_free_tops(list);
      break;
    }
    case STAT_WORDS: {
      tavu_word_stat* list = tavu_get_words(h, opts.filter.c_str());
      put_stat_list(list, opts, file);
      tavu_free_tops(list);
      break;
    }
    case STAT_HAS:
      // *found is only ever set, never cleared, so one hit holds over later inputs; the caller
      // must start it at false.
      if (tavu_has_word(h, opts.filter.c_str()) == 1) {
        *found = true;
        if (several) std::printf("%s\n", in.name.c_str());
      }
      break;
    case STAT_NONE:
      break;
  }
  // Each case leaves by break, so that this call is reached while text still exists.
  tavu_send_text(h, nullptr, 0);
  return true;
}

}  // namespace tavu_cli
