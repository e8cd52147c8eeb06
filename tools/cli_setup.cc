// SPDX-License-Identifier: MIT
// tools/cli_setup.cc: the data places and the handle's set-up.
#include "cli_setup.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "jieba_dict.h"
#include "tavu_ext.h"
#include "tool_util.h"

#ifndef TAVU_DATA_RELATIVE
#define TAVU_DATA_RELATIVE "../share/tavu"
#endif

namespace tavu_cli {
namespace {

// The directory holding the running executable, or "" when unknown.
std::string executable_dir(const char* argv0) {
  std::string path;
#ifdef _WIN32
  (void)argv0;
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  if (n > 0 && n < sizeof buf) path.assign(buf, n);
#else
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    path.assign(buf, static_cast<size_t>(n));
  } else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    char* real = realpath(argv0, nullptr);
    if (real != nullptr) {
      path = real;
      std::free(real);
    }
  }
#endif
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

data_places find_data_places(const char* argv0) {
  data_places places;
  const char* env = std::getenv("TAVU_DATA");
  if (env != nullptr && *env != '\0') {
    places.dirs.push_back(env);
    places.from_env = true;
    return places;
  }
  std::string exe = executable_dir(argv0);
  if (!exe.empty()) places.dirs.push_back(exe + "/" TAVU_DATA_RELATIVE);
#if defined(TAVU_BUILD_DATA_DIR) && defined(TAVU_BUILD_TOOLS_DIR)
  // The build tree's data, for the program as built there only: an
  // installed copy neither looks into nor names the build folder.
  if (exe == TAVU_BUILD_TOOLS_DIR) places.dirs.push_back(TAVU_BUILD_DATA_DIR);
#endif
  return places;
}

namespace {

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The default data file name in the first data directory holding it. From
// $TAVU_DATA the name is taken whether the file exists or not, so that the
// error names the file the user pointed at.
bool find_data_file(const data_places& places, const char* what,
                    const std::string& name, std::string* path) {
  if (places.from_env) {
    *path = places.dirs[0] + "/" + name;
    return true;
  }
  std::string looked;
  for (const std::string& d : places.dirs) {
    std::string p = d + "/" + name;
    if (is_regular_file(p)) {
      *path = p;
      return true;
    }
    if (!looked.empty()) looked += ", ";
    looked += d;
  }
  complain("no default %s '%s' in %s (set TAVU_DATA, or give %s)", what,
           name.c_str(), looked.empty() ? "any data directory" : looked.c_str(),
           std::strcmp(what, "dictionary") == 0 ? "-d PATH or --no-dict"
                                                : "-r PATH or --no-rules");
  return false;
}

// How the dictionaries are searched: DICT_IN_MEMORY, TAVU_DICT_MAPPED (the
// default) or 0 (in place).
int dict_mode_flags(const options& opts) {
  if (opts.dict_mem) return DICT_IN_MEMORY;
  return opts.dict_in_place ? 0 : TAVU_DICT_MAPPED;
}

bool load_dict(tavu_handle* h, const std::string& path, int mode_flags) {
  const bool text = ends_with(path, ".txt");
  // A word list in jieba's "word freq tag" shape would be read as
  // "word tf idf attr": the tag as an idf of 0 and the attribute lost.
  // Only a regular file is looked into: opening a FIFO would wait for a
  // writer (the library refuses it without waiting).
  text_dict_shape shape;
  if (text && is_regular_file(path) && text_dict_sniff(path.c_str(), &shape)) {
    if (shape.is_jieba) {
      complain("%s", text_dict_jieba_message(path.c_str(), shape).c_str());
      return false;
    }
    if (shape.has_bom) {
      complain("%s", text_dict_bom_message(path.c_str(), shape).c_str());
    }
  }
  int flags = text ? DICT_TEXT : 0;
  flags |= mode_flags;
  if (tavu_add_dict(h, path.c_str(), flags) != 0) {
    const int code = tavu_status(h);
    complain("cannot load dictionary: %s%s", tavu_status_message(h),
             code == TAVU_STATUS_NOT_XDB ? xdb_failure_hint(path.c_str()).c_str()
                                         : "");
    return false;
  }
  if (tavu_status(h) != TAVU_STATUS_NONE) {
    complain("warning: %s", tavu_status_message(h));
  }
  return true;
}

}  // namespace

bool setup_handle(tavu_handle* h, const options& opts, const char* argv0) {
  // Dictionaries and rules are read with the widths current when they load.
  tavu_set_charset(h, opts.charset.c_str());
  const data_places places = find_data_places(argv0);

  std::vector<std::string> dicts = opts.dicts;
  if (dicts.empty() && !opts.no_dict) {
    std::string path;
    if (!find_data_file(places, "dictionary", "dict-" + opts.charset + ".xdb",
                        &path)) {
      return false;
    }
    dicts.push_back(path);
  }
  dicts.insert(dicts.end(), opts.user_dicts.begin(), opts.user_dicts.end());
  for (const std::string& d : dicts) {
    if (!load_dict(h, d, dict_mode_flags(opts))) return false;
  }

  std::string rules = opts.rules;
  if (!opts.have_rules && !opts.no_rules) {
    if (!find_data_file(places, "rule file", "rules-" + opts.charset + ".ini",
                        &rules)) {
      return false;
    }
  }
  if (!opts.no_rules) {
    tavu_set_rule(h, rules.c_str());
    const int code = tavu_status(h);
    if (code == TAVU_STATUS_NO_RULE) {
      complain("cannot use rule file: %s; tavu-dict check %s lists its lines",
               tavu_status_message(h), rules.c_str());
      return false;
    }
    if (code != TAVU_STATUS_NONE && code < TAVU_STATUS_WARNING) {
      complain("cannot load rule file: %s", tavu_status_message(h));
      return false;
    }
    // Each line passed over, FILE:LINE: why, as a warning: the rest of the
    // file applies.
    const char* details = tavu_status_details(h);
    while (*details != '\0') {
      const char* end = std::strchr(details, '\n');
      const int n = end != nullptr ? static_cast<int>(end - details)
                                   : static_cast<int>(std::strlen(details));
      complain("warning: %.*s", n, details);
      details += n + (end != nullptr ? 1 : 0);
    }
  }

  if (opts.ignore) tavu_set_ignore(h, 1);
  if (opts.duality) tavu_set_duality(h, 1);
  if (opts.web >= 0) tavu_set_web(h, opts.web);
  if (opts.new_words) tavu_set_new_words(h, 1);
  if (opts.multi != 0) tavu_set_multi(h, opts.multi);
  if (opts.search) {
    if (tavu_set_search(h, opts.search_options) != 0) {
      complain("--search: %s", tavu_status_message(h));
      return false;
    }
    const std::string* files[2] = {&opts.stop_words, &opts.synonyms};
    const int kinds[2] = {TAVU_STOP_WORDS, TAVU_SYNONYMS};
    for (int k = 0; k < 2; ++k) {
      if (files[k]->empty()) continue;
      if (tavu_set_search_file(h, kinds[k], files[k]->c_str()) != 0) {
        complain("%s", tavu_search_file_error(h));
        return false;
      }
    }
  }
  return true;
}

}  // namespace tavu_cli
