#include "tool_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void complain(const char* fmt, ...) {
  std::fprintf(stderr, "%s: ", kToolName);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
}

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool equal_ascii_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

bool check_readable(const char* what, const char* path) {
  struct stat st;
  int err = 0;
  if (stat(path, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
      err = errno;
    } else {
      std::fclose(f);
    }
  }
  if (err != 0) {
    complain("cannot open %s '%s': %s", what, path, std::strerror(err));
    return false;
  }
  return true;
}
