/* SPDX-License-Identifier: MIT */
// tools/tool_util.h: error reporting and file checks shared by the tools.
#ifndef TAVU_TOOLS_TOOL_UTIL_H_
#define TAVU_TOOLS_TOOL_UTIL_H_

#include <string>

// The program's name in its messages; each tool defines it.
extern const char kToolName[];

// The tools' messages go through the C++ library's stdio, which on mingw-w64
// is its own ANSI printf (%zu, %lld), not the system DLL's: gnu_printf tells
// the compiler so.
#if defined(__MINGW32__)
#define TOOL_PRINTF_FORMAT __gnu_printf__
#else
#define TOOL_PRINTF_FORMAT __printf__
#endif

// Writes "<tool>: " and the message as one line on standard error.
void complain(const char* fmt, ...)
    __attribute__((format(TOOL_PRINTF_FORMAT, 1, 2)));

bool ends_with(const std::string& s, const char* suffix);

// Whether the zero-terminated a and b are equal but for ASCII letter case
// (whatever the locale).
bool equal_ascii_nocase(const char* a, const char* b);

// Checks that path names a regular file that can be opened for reading;
// otherwise says why, naming it as a `what`. The check never blocks: a
// FIFO or a device is refused without being opened for reading.
bool check_readable(const char* what, const char* path);

// As check_readable, for the inputs to segment: a FIFO or character device
// (a pipe from process substitution, a terminal) is accepted too, checked
// by its status alone, since opening it may wait for a writer; only a
// directory or an unreadable path is refused.
bool check_input_readable(const char* what, const char* path);

// Checks that path may be written as a command's output file: nothing is
// there yet, or a regular file (or a link to one) that is replaced whole.
// A device, a FIFO, a socket or a folder is refused, saying so, before any
// work is done: the output is written beside it and renamed over it, which
// would put a regular file in the place of, say, /dev/null.
bool check_output_file(const char* path);

// Makes a failed allocation anywhere in the program end it with
// "<tool>: out of memory" and exit status 2, instead of an abort.
void exit_on_out_of_memory();

// A write past the file size limit (ulimit -f) fails with EFBIG, which the
// tool reports, instead of killing it with SIGXFSZ; SIGINT, SIGTERM and
// SIGHUP remove the file remove_on_signal names before they end the tool.
void setup_signals();

// The file removed should a signal of setup_signals end the tool (a
// temporary being written), or none when path is null. One at a time.
void remove_on_signal(const char* path);

#endif  // TAVU_TOOLS_TOOL_UTIL_H_
