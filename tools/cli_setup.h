/* SPDX-License-Identifier: MIT */
// tools/cli_setup.h: where the tavu command finds its data, and the
// handle set up as the options ask.
#ifndef TAVU_TOOLS_CLI_SETUP_H_
#define TAVU_TOOLS_CLI_SETUP_H_

#include <string>
#include <vector>

#include "cli_options.h"
#include "tavu.h"

namespace tavu_cli {

// Where the default data is looked for, in order: $TAVU_DATA alone when it
// is set, else beside the installed tool, else the build tree.
struct data_places {
  std::vector<std::string> dirs;
  bool from_env = false;
};

data_places find_data_places(const char* argv0);

// Sets h up as the options ask: charset, dictionaries (the default one
// from the data places unless -d or --no-dict), rules, switches. False
// after a complaint naming the file and the reason.
bool setup_handle(tavu_handle* h, const options& opts, const char* argv0);

}  // namespace tavu_cli

#endif  // TAVU_TOOLS_CLI_SETUP_H_
