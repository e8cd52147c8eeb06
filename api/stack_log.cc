// SPDX-License-Identifier: MIT
// api/stack_log.cc: the record of what built a handle's dictionaries.
#include "api/stack_log.h"

#include <cstdlib>
#include <cstring>

#include "base/platform.h"

namespace tavu {

// Keeps an ordered list of the steps that built a handle's dictionaries, and one rule file, with
// stamps to compare with the disk later. Adding a step copies its bytes into memory the log owns
// until it is cleared or freed. A step counts once it is fully stored, so a failed add leaves a
// log that can still be used and freed. A rebuild replays the steps from first to last and then
// restamps the log, so that later change tests start from the new state.
struct stack_log {
  stack_step* steps;
  int count;
  int room;
  char* rules;
  const char_width_table* rule_widths;
  file_stamp rule_stamp;
};

// A null path or a failed query leaves the stamp zeroed, so two absent files compare equal.
file_stamp file_stamp_of(const char* path) {
  file_stamp s{};
  platform_file_info info;
  if (path != nullptr && platform_file_info_path(path, &info)) {
    s.present = true;
    s.size = info.size;
    s.mtime_sec = info.mtime_sec;
    s.mtime_nsec = info.mtime_nsec;
    s.device = info.device;
    s.file_id = info.file_id;
  }
  return s;
}

namespace {

bool same_stamp(const file_stamp& a, const file_stamp& b) {
  return a.present == b.present && a.size == b.size &&
         a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec &&
         a.device == b.device && a.file_id == b.file_id;
}

char* dup_bytes(const char* p, int n) {
  // One byte more than n: a path stays zero-terminated, and an empty word still gets a block, so
  // null can only mean that memory ran out.
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (out == nullptr) return nullptr;
  if (n > 0) std::memcpy(out, p, static_cast<size_t>(n));
  out[n] = '\0';
  return out;
}

}  // namespace

stack_log* stack_log_new() {
  return static_cast<stack_log*>(std::calloc(1, sizeof(stack_log)));
}

stack_log* stack_log_copy(const stack_log* log) {
  if (log == nullptr) return nullptr;
  stack_log* out = stack_log_new();
  if (out == nullptr) return nullptr;
  for (int i = 0; i < log->count; ++i) {
    if (!stack_log_add(out, log->steps[i])) {
      stack_log_free(out);
      return nullptr;
    }
    // The add stamped the file as it is now. The source's stamp goes back in, or the fork would
    // miss a change made before it was forked.
    out->steps[i].stamp = log->steps[i].stamp;
  }
  if (!stack_log_set_rules(out, log->rules, log->rule_widths)) {
    stack_log_free(out);
    return nullptr;
  }
  out->rule_stamp = log->rule_stamp;
  return out;
}

void stack_log_clear_dicts(stack_log* log) {
  if (log == nullptr) return;
  for (int i = 0; i < log->count; ++i) std::free(log->steps[i].bytes);
  log->count = 0;
}

void stack_log_free(stack_log* log) {
  if (log == nullptr) return;
  stack_log_clear_dicts(log);
  std::free(log->steps);
  std::free(log->rules);
  std::free(log);
}

// The array grows from 0 to 8, 16, 32 and so on, and may move before step is read, so step must
// not lie in this log's own array.
bool stack_log_add(stack_log* log, const stack_step& step) {
  if (log->count == log->room) {
    int more = log->room == 0 ? 8 : log->room * 2;
    void* grown = std::realloc(log->steps, sizeof(stack_step) * more);
    if (grown == nullptr) return false;
    log->steps = static_cast<stack_step*>(grown);
    log->room = more;
  }
  stack_step s = step;
  s.bytes = dup_bytes(step.bytes, step.len);
  if (s.bytes == nullptr) return false;
  if (s.kind == STEP_DICT) s.stamp = file_stamp_of(s.bytes);
  log->steps[log->count++] = s;
  return true;
}

bool stack_log_set_rules(stack_log* log, const char* path,
                         const char_width_table* widths) {
  char* copy = nullptr;
  if (path != nullptr) {
    copy = dup_bytes(path, static_cast<int>(std::strlen(path)));
    if (copy == nullptr) return false;
  }
  // Freed after the copy is made, so a failure keeps the old rule file and path may be log->rules
  // itself.
  std::free(log->rules);
  log->rules = copy;
  log->rule_widths = widths;
  log->rule_stamp = file_stamp_of(copy);
  return true;
}

int stack_log_size(const stack_log* log) {
  return log == nullptr ? 0 : log->count;
}

// The reference holds until the next add, which may move the array.
const stack_step& stack_log_step(const stack_log* log, int i) {
  return log->steps[i];
}

const char* stack_log_rules(const stack_log* log) {
  return log == nullptr ? nullptr : log->rules;
}

const char_width_table* stack_log_rule_widths(const stack_log* log) {
  return log->rule_widths;
}

const file_stamp& stack_log_rule_stamp(const stack_log* log) {
  return log->rule_stamp;
}

void stack_log_restamp(stack_log* log) {
  for (int i = 0; i < log->count; ++i) {
    if (log->steps[i].kind == STEP_DICT) {
      log->steps[i].stamp = file_stamp_of(log->steps[i].bytes);
    }
  }
  log->rule_stamp = file_stamp_of(log->rules);
}

bool stack_log_changed(const stack_log* log) {
  if (log == nullptr) return false;
  for (int i = 0; i < log->count; ++i) {
    const stack_step& s = log->steps[i];
    if (s.kind == STEP_DICT &&
        !same_stamp(s.stamp, file_stamp_of(s.bytes))) {
      return true;
    }
  }
  return log->rules != nullptr &&
         !same_stamp(log->rule_stamp, file_stamp_of(log->rules));
}

}  // namespace tavu
