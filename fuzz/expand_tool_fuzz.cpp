// The command-line path of vantrel-expand, from the file it reads to what it
// prints, with the tool's own main (compiled in as vantrel_expand_main). The
// first byte picks the options; the rest is the file. The tool ends with
// status 0, 1 or 2, and reads back whatever it printed: its output, given to
// it as a file, is Rust source (status 0 or 1, never 2).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"

int vantrel_expand_main(int argc, char** argv);

namespace {

std::string input_path;

void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) vantrel::fuzz::fail("the fuzzer's input file can be written", path);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct Run {
  int status;
  std::string out;
};

// Runs the tool on `bytes` with `options`, capturing what it prints.
Run run_tool(std::string_view bytes, const std::vector<std::string>& options) {
  write_file(input_path, bytes);
  std::vector<std::string> args = {"vantrel-expand"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(input_path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::ostringstream out;
  std::ostringstream err;
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  const int status = vantrel_expand_main(static_cast<int>(args.size()), argv.data());
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
  std::cout.clear();
  std::cerr.clear();
  return Run{status, out.str()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  input_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vantrel-expand-fuzz-" +
               std::to_string(getpid()) + ".rs";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> options;
  if (data[0] & 1) options.push_back("--pretty");
  if (data[0] & 2) options.push_back("--all");
  const std::string_view source = vantrel::fuzz::as_text(data + 1, size - 1);

  const Run first = run_tool(source, options);
  vantrel::fuzz::check(first.status >= 0 && first.status <= 2, "the tool exits with 0, 1 or 2");
  if (first.status != 2) {
    const Run again = run_tool(first.out, {"--all"});
    vantrel::fuzz::check(again.status != 2, "the tool reads back what it printed", first.out);
  }
  std::remove(input_path.c_str());
  return 0;
}
