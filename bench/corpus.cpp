#include "corpus.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "find_derives.hpp"
#include "tokens/lexer.hpp"

namespace vantrel::bench {

std::vector<std::filesystem::path> corpus_files() {
  const char* env = std::getenv("VANTREL_CORPUS");
  const std::filesystem::path dir = env != nullptr ? env : VANTREL_CORPUS_DEFAULT;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::vector<tokens::TokenStream>& corpus_definitions() {
  static const std::vector<tokens::TokenStream> all = [] {
    std::vector<tokens::TokenStream> found;
    for (const auto& path : corpus_files()) {
      auto lexed = tokens::lex_with_span(read_file(path), tokens::Span::call_site());
      if (!lexed.ok()) continue;
      for (auto& item : tools::find_derives(*lexed, tools::FindMode::AllTypeDefinitions)) {
        found.push_back(std::move(item.input));
      }
    }
    return found;
  }();
  return all;
}

}  // namespace vantrel::bench
