// Lexing test input with real spans, and reading back the text a span covers.
#pragma once

#include <string>
#include <string_view>

#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tokens/token.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/streams.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::syntax::testing {

// One source map for the whole test binary, so that spans stay resolvable.
inline tokens::SourceMap& source_map() {
  static tokens::SourceMap map;
  return map;
}

// Lexes `text` as a file of its own; fails the test (and returns nothing) if
// it does not lex.
tokens::TokenStream lex(std::string_view text);

// The source text a span covers, or "<call site>".
std::string span_text(tokens::Span span);

// Every span of a stream, groups' spans included, in order: printing back
// must reproduce them, not only the tokens.
std::vector<tokens::Span> all_spans(const tokens::TokenStream& stream);

// The same tokens, spacing aside: a `>` written before `;` is joint in the
// input and stays joint when printed in a new place.
bool same_tokens_any_spacing(const tokens::TokenStream& a, const tokens::TokenStream& b);

// One row of a table of definitions whose verdict was taken from the
// compiler: accepted when `message` is null, otherwise refused with
// `message` at the token whose source text is `at`.
struct Verdict {
  const char* input;
  const char* message;
  const char* at;
};

// Parses the row's input as a type definition and checks the verdict.
void expect_verdict(const Verdict& row);

}  // namespace vantrel::syntax::testing
