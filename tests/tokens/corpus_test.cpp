// Lexing and printing every .rs file of the real-source corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus_files.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/streams.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::tokens {
namespace {

// Every token's span covers its own text: an identifier, punctuation
// character or literal its characters, a group its delimiters, and the tokens
// made from a doc comment the comment.
void expect_spans_cover_text(const SourceMap& map, const TokenStream& stream, const std::string& where) {
  // The map must be the one the stream was lexed with, since its spans are looked up there. Groups
  // are checked by recursion.
  for (const TokenTree& tree : stream) {
    const std::optional<SourceLocation> at = map.locate(tree.span());
    ASSERT_TRUE(at.has_value()) << where;
    const std::string_view text =
        map.file_text(at->file).substr(at->start_offset, at->end_offset - at->start_offset);
    // Skipping a doc comment's group also skips the tokens in it, which share the comment's span.
    // A plain `/` is not caught by this, as its text is one character long.
    if (text.substr(0, 2) == "//" || text.substr(0, 2) == "/*") continue;  // from a doc comment
    if (const Group* g = tree.group()) {
      ASSERT_GE(text.size(), 2u) << where;
      // For a group the first and last characters are compared, because comments and white space
      // between the delimiters need not come back in print.
      EXPECT_EQ(text.front(), to_compact_string(tree).front()) << where << " line " << at->start_line;
      EXPECT_EQ(text.back(), to_compact_string(tree).back()) << where << " line " << at->start_line;
      expect_spans_cover_text(map, g->stream(), where);
    } else if (const Literal* l = tree.literal()) {
      // The lexer reads CRLF inside a literal as LF, so such a literal's text rightly differs from
      // the source.
      if (text.find('\r') == std::string_view::npos) {
        EXPECT_EQ(text, l->text) << where << " line " << at->start_line;
      }
    } else {
      EXPECT_EQ(text, to_compact_string(tree)) << where << " line " << at->start_line;
    }
  }
}

TEST(Corpus, EveryFileLexesAndBothPrintedFormsRelexToTheSameStream) {
  const std::filesystem::path dir = corpus::directory();
  ASSERT_TRUE(std::filesystem::is_directory(dir))
      << "no Rust corpus at " << dir << ": run tests/corpus/fetch.sh build/corpus (or set VANTREL_CORPUS)";
  const std::vector<std::filesystem::path> files = corpus::rust_files();
  // Without a lower limit, an empty directory would let the test pass with nothing lexed.
  ASSERT_GE(files.size(), 20u) << "the corpus at " << dir << " is incomplete: run tests/corpus/fetch.sh build/corpus";
  std::size_t lines = 0;
  std::size_t rejected = 0;
  for (const auto& path : files) {
    // Each file gets its own map, which has to live until the spans of that file have been
    // checked.
    SourceMap map;
    const FileId file = map.add_file(path.string(), corpus::read_file(path));
    const std::string_view text = map.file_text(file);
    lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    Result<TokenStream> tokens = lex(map, file);
    if (!tokens.ok()) {
      // Older editions allow `ident#` and `ident"..."`, which Rust 2021 reserves.
      const std::optional<SourceLocation> at = map.locate(tokens.error().start);
      const std::string where = path.string() + ":" + std::to_string(at ? at->start_line : 0);
      // `rfind` with position 0 tests for a beginning: the message must start with the reserved
      // prefix error. A file refused for another reason fails the test.
      EXPECT_EQ(tokens.error().message.rfind("prefix `", 0), 0u) << where << ": " << tokens.error().message;
      ++rejected;
      continue;
    }
    expect_spans_cover_text(map, *tokens, path.string());
    const std::string compact = to_compact_string(*tokens);
    // Lexing again gives every token the call site's span, so the comparison concerns tokens and
    // their spacing. The pretty form below is held to the tokens alone.
    Result<TokenStream> from_compact = lex_with_span(compact, Span::call_site());
    ASSERT_TRUE(from_compact.ok()) << path << ": " << from_compact.error().message;
    EXPECT_TRUE(same_tokens(*from_compact, *tokens)) << path << ": compact form differs";
    const std::string pretty = to_pretty_string(*tokens);
    Result<TokenStream> from_pretty = lex_with_span(pretty, Span::call_site());
    ASSERT_TRUE(from_pretty.ok()) << path << ": " << from_pretty.error().message;
    EXPECT_TRUE(same_tokens_ignoring_spacing(*from_pretty, *tokens)) << path << ": pretty form differs";
  }
  EXPECT_GE(lines, 5000u);
  // Multiplying avoids the rounding of a division: 39 files allow one rejection, as 20 is at most
  // 39, but not two, as 40 is more.
  EXPECT_LE(rejected * 20, files.size()) << "more than one file in twenty does not lex";
}

}  // namespace
}  // namespace vantrel::tokens
