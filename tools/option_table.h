/* SPDX-License-Identifier: MIT */
// tools/option_table.h: a command's options as a table, the parser of its
// command line and the option lines of its help, both made from the table.
// tavu and every command of tavu-dict read their arguments through it, so
// they all read them alike:
//   --name VALUE, --name=VALUE   a long option with a value
//   -x VALUE, -xVALUE            a short one
//   -ab                          short options without a value, grouped; one
//                                that takes a value ends the group (-Id X)
//   --                           every argument after it is an operand
//   -                            an operand (standard input, for most)
// Options and operands may come in any order.
#ifndef TAVU_TOOLS_OPTION_TABLE_H_
#define TAVU_TOOLS_OPTION_TABLE_H_

#include <cstddef>
#include <string>
#include <vector>

// The ids the parser acts on itself; a command's own ids are 0 or more.
constexpr int OPTION_HELP = -1;     // the parse ends with OPTIONS_HELP
constexpr int OPTION_VERSION = -2;  // the parse ends with OPTIONS_VERSION

struct option_spec {
  const char* long_name;   // without "--"; null: a heading of the help
  char short_name;         // 0: none
  const char* value_name;  // null: takes no value; else its name in the help
  const char* help;        // its lines, '\n' between them; a heading's text
  int id;                  // what the command's handler is given
};

// A command's table. help_name is the command as typed before --help in
// messages ("tavu", "tavu-dict build"); for_name, when not null, names the
// command after an unknown option ("unknown option '-x' for build").
struct option_command {
  const char* help_name;
  const char* for_name;
  const option_spec* specs;
  size_t count;
};

// Applies one option to ctx: shown is its name as given ("-d" or "--dict"),
// value its value (null for an option that takes none). Returns false when
// the value is not one the option takes or the option clashes with one
// given before; the handler has said why.
using option_handler = bool (*)(void* ctx, const option_spec& o,
                                const char* shown, const char* value);

enum option_parse_result {
  OPTIONS_RUN,      // every option applied; the operands are in *operands
  OPTIONS_HELP,     // --help is among the options (whatever the others)
  OPTIONS_VERSION,  // an OPTION_VERSION option came before any error
  OPTIONS_ERROR     // reported: one line on standard error
};

// Reads the arguments argv[0] .. argv[argc - 1] by the table: each option
// in the order given to apply, each operand to *operands. An unknown option
// ("unknown option '--x' for build (see tavu-dict build --help)"), a value
// missing at the end ("option '-d' needs a value") or given to an option
// that takes none ("option '--quiet' takes no value") is reported and ends
// the parse, as does a handler's false. Repeating an option is the
// handler's affair: each time is applied.
option_parse_result options_parse(const option_command& cmd, int argc,
                                  char** argv, option_handler apply, void* ctx,
                                  std::vector<const char*>* operands);

// The option lines of the help, in the table's order: "  -x, --name VALUE"
// and the help's lines from column 23 on (or after two blanks, when the
// name is longer); each heading's text after a blank line.
std::string options_help(const option_command& cmd);

#endif  // TAVU_TOOLS_OPTION_TABLE_H_
