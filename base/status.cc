// SPDX-License-Identifier: MIT
// base/status.cc: filling a status record.
#include "base/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"

namespace tavu {

// Leaves the details alone, so lines gathered by status_add_detail outlive a new code and message
// until status_clear frees them.
void status_set(status* st, int code, const char* format, ...) {
  if (st == nullptr) return;
  st->code = code;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(st->message, sizeof st->message, format, args);
  va_end(args);
  // After a formatting error the buffer's content is unspecified; the code stays set, with an
  // empty message.
  if (n < 0) st->message[0] = '\0';
}

// Frees details, so the record must already hold null or a heap block there.
void status_clear(status* st) {
  if (st == nullptr) return;
  st->code = TAVU_STATUS_NONE;
  st->message[0] = '\0';
  std::free(st->details);
  st->details = nullptr;
  st->details_len = st->details_room = 0;
  st->details_lines = 0;
}

bool status_add_detail(status* st, const char* format, ...) {
  if (st == nullptr) return true;
  char line[TAVU_STATUS_MESSAGE_MAX];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return false;
  // vsnprintf returns the uncut length, so a long line is clamped to the text really stored; the
  // byte held back above then takes the line end.
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  // The extra byte is for the closing zero, which details_len leaves out. With 1000 bytes held and
  // a 30-byte line, need is 1031, so a room of 1024 doubles to 2048.
  const size_t need = st->details_len + static_cast<size_t>(n) + 1;
  if (need > st->details_room) {
    size_t room = st->details_room == 0 ? 1024 : st->details_room * 2;
    while (room < need) room *= 2;
    // Kept apart from st->details, since a failed realloc leaves the old block valid and still
    // owned by st.
    char* grown = static_cast<char*>(std::realloc(st->details, room));
    if (grown == nullptr) return false;
    st->details = grown;
    st->details_room = room;
  }
  std::memcpy(st->details + st->details_len, line, static_cast<size_t>(n));
  st->details_len += static_cast<size_t>(n);
  st->details[st->details_len] = '\0';
  ++st->details_lines;
  return true;
}

bool status_explain_path(status* st, const char* path) {
  if (path == nullptr) {
    status_set(st, TAVU_STATUS_BAD_ARGUMENT, "no file name given (NULL)");
    return true;
  }
  switch (platform_path_check(path)) {
    case PLATFORM_PATH_MISSING:
      status_set(st, TAVU_STATUS_NOT_FOUND, "%s: no such file", path);
      return true;
    case PLATFORM_PATH_DENIED:
      status_set(st, TAVU_STATUS_UNREADABLE, "%s: permission denied", path);
      return true;
    case PLATFORM_PATH_OTHER:
      status_set(st, TAVU_STATUS_UNREADABLE, "%s: cannot be opened", path);
      return true;
    case PLATFORM_PATH_OK:
      break;
  }
  // An OK from the path check does not mean a regular file: directories and devices can pass it,
  // so the type is looked up here.
  platform_file_info info;
  if (!platform_file_info_path(path, &info)) {
    status_set(st, TAVU_STATUS_UNREADABLE, "%s: cannot be opened", path);
    return true;
  }
  if (!info.is_regular) {
    status_set(st, TAVU_STATUS_NOT_REGULAR, "%s: not a regular file (%s)",
               path, info.is_directory ? "a directory" : "a device or pipe");
    return true;
  }
  return false;
}

}  // namespace tavu
