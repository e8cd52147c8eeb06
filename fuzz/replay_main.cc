// SPDX-License-Identifier: MIT
// fuzz/replay_main.cc: runs a fuzz target on files without libFuzzer, so
// that ctest replays every committed corpus under any compiler.
//
//   text_fuzz_replay DIR_OR_FILE...
//
// Each argument is a file or a directory whose regular files are read in
// name order; each file is passed once to LLVMFuzzerTestOneInput. A broken
// invariant aborts inside the target. Exits 1 when an argument cannot be
// read or no input was found at all (a corpus path that went wrong), else 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  // A block of exactly the input's size, as libFuzzer passes it (and a
  // valid pointer for an empty input).
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  static const uint8_t kEmpty = 0;
  LLVMFuzzerTestOneInput(input.empty() ? &kEmpty : input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& e : std::filesystem::directory_iterator(arg, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(arg);
    }
    for (const auto& f : files) {
      if (!run_file(f)) {
        std::fprintf(stderr, "cannot read %s\n", f.string().c_str());
        return 1;
      }
      ++inputs;
    }
  }
  std::printf("%d inputs replayed\n", inputs);
  return inputs > 0 ? 0 : 1;
}
