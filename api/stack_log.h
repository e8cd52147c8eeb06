/* SPDX-License-Identifier: MIT */
// api/stack_log.h: what built a handle's dictionaries and rules, in order
// (dictionaries added from files, words added and deleted at run time, the
// rule file), with what each file was when it was read, so that
// tavu_reload can build them again from the files as they are now.
#ifndef TAVU_API_STACK_LOG_H_
#define TAVU_API_STACK_LOG_H_

#include <cstdint>

namespace tavu {

struct char_width_table;
struct stack_log;

// What a file was when it was read: none (absent), or its identity.
struct file_stamp {
  bool present;
  uint64_t size;
  int64_t mtime_sec;
  int32_t mtime_nsec;
  uint64_t device;
  uint64_t file_id;
};

// The stamp of the file at path now (present false when it cannot be
// asked about).
file_stamp file_stamp_of(const char* path);

enum stack_step_kind : uint8_t { STEP_DICT, STEP_ADD_WORD, STEP_DEL_WORD };

struct stack_step {
  stack_step_kind kind;
  char* bytes;  // the path (zero-terminated) or the word (len bytes)
  int len;
  int flags;    // STEP_DICT: the load flags, DICT_REPLACE left out
  float tf;
  float idf;
  char attr[3];
  const char_width_table* widths;  // the charset in force then
  file_stamp stamp;                // STEP_DICT: the file when read
};

// A new empty log; null when memory ran out. Free with stack_log_free.
stack_log* stack_log_new();
// A copy of log (for a fork); null when memory ran out. Null log: null.
stack_log* stack_log_copy(const stack_log* log);
void stack_log_free(stack_log* log);

// Forgets the steps (the dictionaries were released: DICT_REPLACE).
void stack_log_clear_dicts(stack_log* log);
// Appends a step (its bytes copied); false when memory ran out.
[[nodiscard]] bool stack_log_add(stack_log* log, const stack_step& step);
// The rule file (null: none) and the charset it was read with.
[[nodiscard]] bool stack_log_set_rules(stack_log* log, const char* path,
                                       const char_width_table* widths);

int stack_log_size(const stack_log* log);
const stack_step& stack_log_step(const stack_log* log, int i);
const char* stack_log_rules(const stack_log* log);  // null: none
const char_width_table* stack_log_rule_widths(const stack_log* log);
const file_stamp& stack_log_rule_stamp(const stack_log* log);
// Puts new stamps in (after a rebuild that read the files again).
void stack_log_restamp(stack_log* log);

// Whether a file of the log is not what it was when it was read.
bool stack_log_changed(const stack_log* log);

}  // namespace tavu

#endif  // TAVU_API_STACK_LOG_H_
