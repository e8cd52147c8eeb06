// SPDX-License-Identifier: MIT
// api/tavu_ext_loaded.cc: what a handle has loaded, for tools that check
// the files they were given.
#include "tavu_ext.h"

#include "api/handle.h"
#include "rules/rule_set.h"

long tavu_rule_count(const tavu_handle* h) {
  if (h == nullptr || h->rules == nullptr) return -1;
  return tavu::rule_set_rule_count(h->rules);
}
