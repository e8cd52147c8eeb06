// SPDX-License-Identifier: MIT
// base/status.cc: filling a status record.
#include "base/status.h"

#include <cstdarg>
#include <cstdio>

#include "base/platform.h"

namespace tavu {

void status_set(status* st, int code, const char* format, ...) {
  if (st == nullptr) return;
  st->code = code;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(st->message, sizeof st->message, format, args);
  va_end(args);
  if (n < 0) st->message[0] = '\0';
}

void status_clear(status* st) {
  if (st == nullptr) return;
  st->code = TAVU_STATUS_NONE;
  st->message[0] = '\0';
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
