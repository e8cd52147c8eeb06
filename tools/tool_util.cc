// SPDX-License-Identifier: MIT
#include "tool_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // Windows: opening a file never waits there
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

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

namespace {

// 0 when path can be opened for reading without waiting, else the reason
// (an errno value). A FIFO opened without O_NONBLOCK waits for a writer,
// and reading a device may never end, so only the open is tried here and
// the caller refuses whatever is not a regular file.
int open_error(const char* path, struct stat* st) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fstat(fd, st) == 0 ? 0 : errno;
  close(fd);
  return err;
}

}  // namespace

bool check_readable(const char* what, const char* path) {
  struct stat st;
  int err = open_error(path, &st);
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err == 0 && !S_ISREG(st.st_mode)) {
    complain("cannot open %s '%s': not a regular file", what, path);
    return false;
  }
  if (err != 0) {
    complain("cannot open %s '%s': %s", what, path, std::strerror(err));
    return false;
  }
  return true;
}

bool check_output_file(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) return true;
  complain("cannot write '%s': %s; give the name of a file to write", path,
           S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
  return false;
}

bool check_input_readable(const char* what, const char* path) {
  struct stat st;
  int err = 0;
  if (stat(path, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (S_ISREG(st.st_mode)) {
    err = open_error(path, &st);
  } else if (access(path, R_OK) != 0) {
    err = errno;
  }
  if (err != 0) {
    complain("cannot open %s '%s': %s", what, path, std::strerror(err));
    return false;
  }
  return true;
}

namespace {

[[noreturn]] void out_of_memory() {
  // Nothing here allocates: stderr is unbuffered.
  std::fputs(kToolName, stderr);
  std::fputs(": out of memory\n", stderr);
  std::_Exit(2);
}

}  // namespace

void exit_on_out_of_memory() { std::set_new_handler(&out_of_memory); }

namespace {

// The path the handler removes: written before the handler can see it
// (remove_on_signal blocks nothing, but a path is set whole before the
// flag that publishes it).
char g_remove_path[4096];
volatile sig_atomic_t g_remove_set = 0;

#ifndef _WIN32
void on_ending_signal(int sig) {
  if (g_remove_set) unlink(g_remove_path);
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

}  // namespace

void setup_signals() {
#ifndef _WIN32
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    // A signal the shell ignores (a background job's SIGINT) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
#endif
}

void remove_on_signal(const char* path) {
  g_remove_set = 0;
  if (path == nullptr) return;
  const size_t n = std::strlen(path);
  if (n >= sizeof g_remove_path) return;
  std::memcpy(g_remove_path, path, n + 1);
  g_remove_set = 1;
}
