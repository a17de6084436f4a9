/*
 * Lexes the corpus files and gathers their type definitions into one list shared by all callers.
 */
#include "corpus.hpp"

#include "corpus_files.hpp"
#include "find_derives.hpp"
#include "tokens/lexer.hpp"

namespace vantrel::bench {

const std::vector<tokens::TokenStream>& corpus_definitions() {
  // Filled on the first call, which therefore belongs before a timed loop.
  static const std::vector<tokens::TokenStream> all = [] {
    std::vector<tokens::TokenStream> found;
    for (const auto& path : corpus::rust_files()) {
      auto lexed = tokens::lex_with_span(corpus::read_file(path), tokens::Span::call_site());
      // Files that do not lex are skipped, so the list can end up empty.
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
