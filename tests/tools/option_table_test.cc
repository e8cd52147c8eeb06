// SPDX-License-Identifier: MIT
// tests/tools/option_table_test.cc: the option parser of tavu and tavu-dict
// on a small table: the forms of options and values, operands, "--" and
// "-", help and version, and each error with its message.
#include "tools/option_table.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/tool_util.h"

const char kToolName[] = "t";

namespace {

enum { ID_DICT, ID_QUIET, ID_IGNORE, ID_COUNT };

const option_spec kSpecs[] = {
    {nullptr, 0, nullptr, "Things:\n", 0},
    {"dict", 'd', "PATH", "a dictionary;\nrepeatable", ID_DICT},
    {"quiet", 'q', nullptr, "say less", ID_QUIET},
    {"ignore", 'I', nullptr, "drop marks", ID_IGNORE},
    {"count-of-things", 0, "N", "how many", ID_COUNT},
    {nullptr, 0, nullptr, "", 0},
    {"help", 'h', nullptr, "show this help and exit", OPTION_HELP},
    {"version", 0, nullptr, "show the version and exit", OPTION_VERSION},
};
const option_command kCmd = {"t cmd", "cmd", kSpecs,
                             sizeof kSpecs / sizeof kSpecs[0]};

// What the handler saw, as "shown=value" (or "shown" alone) words, then
// " |" and the operands; it refuses the value "bad".
bool record(void* ctx, const option_spec&, const char* shown,
            const char* value) {
  std::string* seen = static_cast<std::string*>(ctx);
  if (value != nullptr && std::string(value) == "bad") {
    std::fprintf(stderr, "t: bad value for %s\n", shown);
    return false;
  }
  if (!seen->empty()) *seen += ' ';
  *seen += shown;
  if (value != nullptr) *seen += "=" + std::string(value);
  return true;
}

struct ParseCase {
  std::vector<std::string> args;
  option_parse_result want;
  const char* want_seen;  // options applied, " |", the operands
  const char* want_err;   // the whole of standard error
};

const ParseCase kCases[] = {
    // Values: separate, after '=', glued to a short name, empty, and an
    // argument that looks like an option when it is a value.
    {{"-d", "x", "in"}, OPTIONS_RUN, "-d=x | in", ""},
    {{"--dict", "x"}, OPTIONS_RUN, "--dict=x |", ""},
    {{"--dict=x=y"}, OPTIONS_RUN, "--dict=x=y |", ""},
    {{"-dx"}, OPTIONS_RUN, "-d=x |", ""},
    {{"--dict="}, OPTIONS_RUN, "--dict= |", ""},
    {{"-d", "-q"}, OPTIONS_RUN, "-d=-q |", ""},
    {{"-d", "--help"}, OPTIONS_RUN, "-d=--help |", ""},
    // Short options grouped; one with a value ends the group.
    {{"-qId", "x"}, OPTIONS_RUN, "-q -I -d=x |", ""},
    {{"-qdIx"}, OPTIONS_RUN, "-q -d=Ix |", ""},
    // Operands anywhere, "-" among them, "--" ending the options.
    {{"a", "-q", "-", "b"}, OPTIONS_RUN, "-q | a - b", ""},
    {{"-q", "--", "-I", "--dict", "--help", "-"},
     OPTIONS_RUN,
     "-q | -I --dict --help -",
     ""},
    {{"--", "--"}, OPTIONS_RUN, " | --", ""},
    // A repeated option is applied each time, in order.
    {{"-d", "a", "--dict=b", "-q", "-q"},
     OPTIONS_RUN,
     "-d=a --dict=b -q -q |",
     ""},
    // Errors: each ends the parse with one line.
    {{"-d"}, OPTIONS_ERROR, "", "t: option '-d' needs a value\n"},
    {{"-q", "--count-of-things"},
     OPTIONS_ERROR,
     "-q",
     "t: option '--count-of-things' needs a value\n"},
    {{"--frob", "x"},
     OPTIONS_ERROR,
     "",
     "t: unknown option '--frob' for cmd (see t cmd --help)\n"},
    {{"--frob=1"},
     OPTIONS_ERROR,
     "",
     "t: unknown option '--frob' for cmd (see t cmd --help)\n"},
    // No abbreviations: a prefix of a long name is unknown.
    {{"--dic", "x"},
     OPTIONS_ERROR,
     "",
     "t: unknown option '--dic' for cmd (see t cmd --help)\n"},
    {{"-qz"},
     OPTIONS_ERROR,
     "-q",
     "t: unknown option '-z' for cmd (see t cmd --help)\n"},
    {{"--quiet=1"}, OPTIONS_ERROR, "", "t: option '--quiet' takes no value\n"},
    {{"--quiet=", "a"},
     OPTIONS_ERROR,
     "",
     "t: option '--quiet' takes no value\n"},
    // The handler's refusal stops the parse; its message is its own.
    {{"-d", "bad", "-q"}, OPTIONS_ERROR, "", "t: bad value for -d\n"},
    // --help wins over any other option, good or bad, but not as a value
    // or after "--" (above).
    {{"--help", "--frob"}, OPTIONS_HELP, "", ""},
    {{"--frob", "-d", "bad", "--help"}, OPTIONS_HELP, "", ""},
    {{"-qh"}, OPTIONS_HELP, "", ""},
    {{"--version", "--frob"}, OPTIONS_VERSION, "", ""},
    {{"-q", "--version"}, OPTIONS_VERSION, "-q", ""},
    {{"--frob", "--version"},
     OPTIONS_ERROR,
     "",
     "t: unknown option '--frob' for cmd (see t cmd --help)\n"},
};

TEST(OptionTable, ParsesEachFormAndReportsEachError) {
  for (const ParseCase& c : kCases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> strings = c.args;
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(&s[0]);
    std::string seen;
    std::vector<const char*> operands;
    testing::internal::CaptureStderr();
    const option_parse_result r =
        options_parse(kCmd, static_cast<int>(argv.size()), argv.data(), &record,
                      &seen, &operands);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.want, r);
    EXPECT_EQ(c.want_err, err);
    if (r == OPTIONS_RUN) {
      seen += " |";
      for (const char* o : operands) seen += std::string(" ") + o;
    }
    EXPECT_EQ(c.want_seen, seen);
  }
}

TEST(OptionTable, UnknownOptionOfACommandWithoutName) {
  const option_command plain = {"t", nullptr, kSpecs,
                                sizeof kSpecs / sizeof kSpecs[0]};
  std::string arg = "-x";
  char* argv[] = {&arg[0]};
  std::string seen;
  testing::internal::CaptureStderr();
  EXPECT_EQ(OPTIONS_ERROR,
            options_parse(plain, 1, argv, &record, &seen, nullptr));
  EXPECT_EQ("t: unknown option '-x' (see t --help)\n",
            testing::internal::GetCapturedStderr());
}

TEST(OptionTable, HelpLinesComeFromTheTable) {
  EXPECT_EQ(
      "\n"
      "Things:\n"
      "  -d, --dict PATH      a dictionary;\n"
      "                       repeatable\n"
      "  -q, --quiet          say less\n"
      "  -I, --ignore         drop marks\n"
      "      --count-of-things N  how many\n"
      "\n"
      "  -h, --help           show this help and exit\n"
      "      --version        show the version and exit\n",
      options_help(kCmd));
}

}  // namespace
