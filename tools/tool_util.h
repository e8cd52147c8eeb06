// tools/tool_util.h: error reporting and file checks shared by the tools.
#ifndef TAVU_TOOLS_TOOL_UTIL_H_
#define TAVU_TOOLS_TOOL_UTIL_H_

#include <string>

// The program's name in its messages; each tool defines it.
extern const char kToolName[];

// Writes "<tool>: " and the message as one line on standard error.
void complain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

bool ends_with(const std::string& s, const char* suffix);

// Whether the zero-terminated a and b are equal but for ASCII letter case
// (whatever the locale).
bool equal_ascii_nocase(const char* a, const char* b);

// Checks that path names a file that can be opened for reading; otherwise
// says why, naming it as a `what`.
bool check_readable(const char* what, const char* path);

#endif  // TAVU_TOOLS_TOOL_UTIL_H_
