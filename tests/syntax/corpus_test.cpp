// Every struct, enum and union definition in a body of real Rust code parses
// and prints back as the same tokens with the same spans; every function
// body, as the block of a discriminant, parses as an expression.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "corpus_files.hpp"
#include "support.hpp"
#include "syntax/item.hpp"

namespace vantrel::syntax {
namespace {

using tokens::Delimiter;
using tokens::TokenStream;
using tokens::TokenTree;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);


// The group at `i` is the body of a macro invocation or definition, which
// holds tokens for the macro rather than Rust items: `m! { ... }`,
// `m!(...)`, `macro_rules! m { ... }`.
bool is_macro_body(const TokenStream& s, std::size_t i) {
  if (i >= 1 && s[i - 1].is_punct('!')) return true;
  return i >= 2 && s[i - 1].ident() != nullptr && s[i - 2].is_punct('!');
}

// The index of the first token of the definition whose keyword is at
// `keyword` (its attributes and visibility), or kNone when the keyword is
// not at the start of an item.
std::size_t item_start(const TokenStream& s, std::size_t keyword) {
  std::size_t j = keyword;
  if (j >= 2 && s[j - 1].is_group(Delimiter::Parenthesis) && s[j - 2].is_ident("pub")) {
    j -= 2;
  } else if (j >= 1 && s[j - 1].is_ident("pub")) {
    j -= 1;
  }
  while (j >= 2 && s[j - 1].is_group(Delimiter::Bracket) && s[j - 2].is_punct('#')) j -= 2;
  if (j == 0 || s[j - 1].is_punct(';') || s[j - 1].is_group(Delimiter::Brace) ||
      s[j - 1].is_group(Delimiter::Bracket)) {
    return j;
  }
  return kNone;
}

// The index just after the body of the definition whose keyword is at
// `keyword`: the first `;` or brace group outside generic arguments.
std::size_t item_end(const TokenStream& s, std::size_t keyword) {
  std::size_t angles = 0;
  for (std::size_t k = keyword + 1; k < s.size(); ++k) {
    if (s[k].is_punct('<')) {
      ++angles;
    } else if (s[k].is_punct('>')) {
      const bool arrow = k > 0 && s[k - 1].is_punct('-');
      if (!arrow && angles > 0) --angles;
    } else if (angles == 0 && (s[k].is_punct(';') || s[k].is_group(Delimiter::Brace))) {
      return k + 1;
    }
  }
  return kNone;
}

void find_definitions(const TokenStream& s, std::vector<TokenStream>& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const TokenTree& tree = s[i];
    if (const tokens::Group* group = tree.group()) {
      if (!is_macro_body(s, i)) find_definitions(group->stream(), out);
      continue;
    }
    const bool keyword = tree.is_ident("struct") || tree.is_ident("enum") ||
                         (tree.is_ident("union") && i + 1 < s.size() && s[i + 1].ident() != nullptr);
    if (!keyword) continue;
    const std::size_t start = item_start(s, i);
    const std::size_t end = start == kNone ? kNone : item_end(s, i);
    if (end != kNone) out.push_back(s.slice(start, end));
  }
}

std::string location(tokens::Span span) {
  std::optional<tokens::SourceLocation> where = testing::source_map().locate(span);
  if (!where) return "<call site>";
  return testing::source_map().file_name(where->file) + ":" + std::to_string(where->start_line) + ":" +
         std::to_string(where->start_column);
}

TEST(Corpus, EveryDefinitionParsesAndPrintsBack) {
  const std::filesystem::path dir = corpus::directory();
  if (!std::filesystem::is_directory(dir)) {
    FAIL() << "no corpus at " << dir << ": run tests/corpus/fetch.sh build/corpus (or set VANTREL_CORPUS)";
  }
  const std::vector<std::filesystem::path> files = corpus::rust_files();
  ASSERT_FALSE(files.empty()) << "no .rs files under " << dir;

  std::size_t tried = 0;
  std::size_t unlexed_files = 0;
  std::vector<std::string> failures;
  for (const std::filesystem::path& path : files) {
    tokens::SourceMap& map = testing::source_map();
    const tokens::FileId file = map.add_file(path.string(), corpus::read_file(path));
    tokens::Result<TokenStream> lexed = tokens::lex(map, file);
    if (!lexed.ok()) {
      ++unlexed_files;  // the lexer's own tests judge these
      continue;
    }
    std::vector<TokenStream> definitions;
    find_definitions(*lexed, definitions);
    for (const TokenStream& definition : definitions) {
      ++tried;
      tokens::Result<InputItem> item = parse_input_item(definition);
      if (!item.ok()) {
        failures.push_back(location(item.error().start) + ": " + item.error().message);
        continue;
      }
      const TokenStream printed = item->to_tokens();
      if (!tokens::same_tokens(printed, definition) ||
          testing::all_spans(printed) != testing::all_spans(definition)) {
        failures.push_back(location(definition.front().span()) + ": prints back differently");
      }
    }
  }
  std::cout << "corpus: " << files.size() << " files (" << unlexed_files << " not lexed), " << tried
            << " definitions tried, " << tried - failures.size() << " parsed and printed back\n";
  RecordProperty("definitions_tried", static_cast<int>(tried));
  RecordProperty("definitions_failed", static_cast<int>(failures.size()));
  EXPECT_GT(tried, 0u);
  for (std::size_t i = 0; i < failures.size() && i < 30; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << tried << " definitions failed";
}

// The bodies of the functions of `s`, outside macro bodies: the first brace
// group after each `fn` before any `;`.
void find_function_bodies(const TokenStream& s, std::vector<tokens::Group>& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (const tokens::Group* group = s[i].group()) {
      if (!is_macro_body(s, i)) find_function_bodies(group->stream(), out);
      continue;
    }
    if (!s[i].is_ident("fn")) continue;
    for (std::size_t k = i + 1; k < s.size() && !s[k].is_punct(';'); ++k) {
      if (s[k].is_group(Delimiter::Brace)) {
        out.push_back(*s[k].group());
        break;
      }
    }
  }
}

// Blocks hold the whole grammar of expressions, statements and patterns; the
// compiler has compiled each of these, so each must parse where a type
// definition holds an expression.
TEST(Corpus, EveryFunctionBodyParsesAsABlock) {
  const std::vector<std::filesystem::path> files = corpus::rust_files();
  ASSERT_FALSE(files.empty()) << "no .rs files under " << corpus::directory();
  std::size_t tried = 0;
  std::vector<std::string> failures;
  for (const std::filesystem::path& path : files) {
    tokens::SourceMap& map = testing::source_map();
    const tokens::FileId file = map.add_file(path.string(), corpus::read_file(path));
    tokens::Result<TokenStream> lexed = tokens::lex(map, file);
    if (!lexed.ok()) continue;
    std::vector<tokens::Group> bodies;
    find_function_bodies(*lexed, bodies);
    for (const tokens::Group& body : bodies) {
      ++tried;
      // `enum E { A = <body> }`
      TokenStream variant;
      variant.push(tokens::make_ident("A"));
      variant.push(tokens::make_punct('='));
      variant.push(body);
      TokenStream definition;
      definition.push(tokens::make_ident("enum"));
      definition.push(tokens::make_ident("E"));
      definition.push(tokens::Group(Delimiter::Brace, std::move(variant)));
      tokens::Result<InputItem> item = parse_input_item(definition);
      if (!item.ok()) failures.push_back(location(item.error().start) + ": " + item.error().message);
    }
  }
  std::cout << "corpus: " << tried << " function bodies tried, " << tried - failures.size() << " parsed\n";
  EXPECT_GT(tried, 0u);
  for (std::size_t i = 0; i < failures.size() && i < 30; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << tried << " bodies failed";
}

}  // namespace
}  // namespace vantrel::syntax
