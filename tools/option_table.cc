// SPDX-License-Identifier: MIT
// tools/option_table.cc: the command-line parser and help lines of a
// command's option table.
#include "option_table.h"

#include <cstring>

#include "tool_util.h"

namespace {

// Where an option's help begins on its line.
constexpr size_t kHelpColumn = 23;

enum walk_result { WALK_DONE, WALK_STOPPED, WALK_ERROR };

const option_spec* find_long(const option_command& cmd, const char* name,
                             size_t len) {
  for (size_t i = 0; i < cmd.count; ++i) {
    const char* n = cmd.specs[i].long_name;
    if (n != nullptr && std::strlen(n) == len &&
        std::strncmp(n, name, len) == 0) {
      return &cmd.specs[i];
    }
  }
  return nullptr;
}

const option_spec* find_short(const option_command& cmd, char c) {
  for (size_t i = 0; i < cmd.count; ++i) {
    const option_spec& s = cmd.specs[i];
    if (s.long_name != nullptr && s.short_name != 0 && s.short_name == c) {
      return &s;
    }
  }
  return nullptr;
}

void complain_unknown(const option_command& cmd, const std::string& shown) {
  complain("unknown option '%s'%s%s (see %s --help)", shown.c_str(),
           cmd.for_name != nullptr ? " for " : "",
           cmd.for_name != nullptr ? cmd.for_name : "", cmd.help_name);
}

// Reads the arguments in order: each operand into *operands (when not
// null), each option with its value to on_option(row, shown, value), row
// being the option's row of the table, which returns false to stop the
// walk. With report set, what cannot be read is reported and ends the
// walk; without, an unknown option or a value given to one that takes none
// is passed over.
template <class OnOption>
walk_result walk(const option_command& cmd, int argc, char** argv, bool report,
                 std::vector<const char*>* operands, OnOption on_option) {
  bool only_operands = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (only_operands || arg[0] != '-' || arg[1] == '\0') {
      if (operands != nullptr) operands->push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      only_operands = true;
      continue;
    }
    const option_spec* opt = nullptr;
    const char* value = nullptr;
    std::string shown;
    if (arg[1] == '-') {
      const char* eq = std::strchr(arg + 2, '=');
      shown.assign(arg, eq != nullptr ? static_cast<size_t>(eq - arg)
                                      : std::strlen(arg));
      opt = find_long(cmd, shown.c_str() + 2, shown.size() - 2);
      if (opt == nullptr) {
        if (!report) continue;
        complain_unknown(cmd, shown);
        return WALK_ERROR;
      }
      if (eq != nullptr) {
        if (opt->value_name == nullptr) {
          if (!report) continue;
          complain("option '%s' takes no value", shown.c_str());
          return WALK_ERROR;
        }
        value = eq + 1;
      }
    } else {
      for (const char* p = arg + 1; *p != '\0'; ++p) {
        const option_spec* s = find_short(cmd, *p);
        shown = std::string("-") + *p;
        if (s == nullptr) {
          if (!report) break;
          complain_unknown(cmd, shown);
          return WALK_ERROR;
        }
        if (s->value_name != nullptr) {
          opt = s;
          if (p[1] != '\0') value = p + 1;
          break;
        }
        if (!on_option(*s, shown.c_str(), nullptr)) return WALK_STOPPED;
      }
      if (opt == nullptr) continue;
    }
    if (opt->value_name != nullptr && value == nullptr) {
      if (i + 1 >= argc) {
        if (report) complain("option '%s' needs a value", shown.c_str());
        return WALK_ERROR;
      }
      value = argv[++i];
    }
    if (!on_option(*opt, shown.c_str(), value)) return WALK_STOPPED;
  }
  return WALK_DONE;
}

}  // namespace

option_parse_result options_parse(const option_command& cmd, int argc,
                                  char** argv, option_handler apply, void* ctx,
                                  std::vector<const char*>* operands) {
  // --help first, so that it shows the help whatever the other options
  // hold; an argument that is the value of an option is no --help.
  bool help = false;
  walk(cmd, argc, argv, false, nullptr,
       [&](const option_spec& o, const char*, const char*) {
         help = o.id == OPTION_HELP;
         return !help;
       });
  if (help) return OPTIONS_HELP;
  option_parse_result result = OPTIONS_RUN;
  const walk_result w =
      walk(cmd, argc, argv, true, operands,
           [&](const option_spec& o, const char* shown, const char* value) {
             if (o.id == OPTION_VERSION) {
               result = OPTIONS_VERSION;
             } else if (!apply(ctx, o, shown, value)) {
               result = OPTIONS_ERROR;
             }
             return result == OPTIONS_RUN;
           });
  return w == WALK_ERROR ? OPTIONS_ERROR : result;
}

std::string options_help(const option_command& cmd) {
  std::string out;
  for (size_t i = 0; i < cmd.count; ++i) {
    const option_spec& s = cmd.specs[i];
    if (s.long_name == nullptr) {
      out += '\n';
      out += s.help;
      continue;
    }
    std::string line = "  ";
    line += s.short_name != 0 ? std::string{'-', s.short_name, ',', ' '}
                              : std::string(4, ' ');
    line += "--";
    line += s.long_name;
    if (s.value_name != nullptr) {
      line += ' ';
      line += s.value_name;
    }
    if (line.size() < kHelpColumn) {
      line.append(kHelpColumn - line.size(), ' ');
    } else {
      line += "  ";
    }
    for (const char* h = s.help; *h != '\0'; ++h) {
      line += *h;
      if (*h == '\n') line.append(kHelpColumn, ' ');
    }
    out += line;
    out += '\n';
  }
  return out;
}
