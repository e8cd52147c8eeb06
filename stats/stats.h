// stats/stats.h: keyword statistics over the whole text of a handle.
#ifndef TAVU_STATS_STATS_H_
#define TAVU_STATS_STATS_H_

#include "tavu.h"

namespace tavu {

tavu_word_stat* stats_get_tops(tavu_handle* h, int limit, const char* filter);
tavu_word_stat* stats_get_words(tavu_handle* h, const char* filter);
int stats_has_word(tavu_handle* h, const char* filter);
void stats_free_list(tavu_word_stat* list);

}  // namespace tavu

#endif  // TAVU_STATS_STATS_H_
