/*
 * Locates the corpus directory, lists the Rust sources below it and reads them as raw bytes. The
 * directory is looked up anew for each listing, so a changed environment variable counts from the
 * next call.
 */
#include "corpus_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vantrel::corpus {

std::filesystem::path directory() {
  const char* env = std::getenv("VANTREL_CORPUS");
  return env != nullptr && *env != '\0' ? std::filesystem::path(env) : std::filesystem::path(VANTREL_CORPUS_DEFAULT);
}

std::vector<std::filesystem::path> rust_files() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // Passing `ec` keeps errors from throwing: a failed open or step ends the loop, keeping the
  // files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(directory(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
  }
  // Directory iteration has no specified order.
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vantrel::corpus
