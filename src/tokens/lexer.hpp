// The Rust lexer: source text to token streams, as the compiler's own
// tokenizer hands them to a procedural macro.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

// Groups may nest this deep in a source file that vantrel-expand reads, as
// deep as rustc's parser takes them on its default stack (rustc 1.95: about
// 11,600 levels of a macro call's arguments, 1,036 of parentheses in an
// expression, 727 of blocks). A type that the derive reads from it still
// nests within the derive's own limits.
inline constexpr std::size_t kMaxSourceDepth = 12288;

// Where the lexer of a whole file gets the span of bytes [start, end) of it.
struct SpanSource {
  Span (*make)(void* context, std::uint32_t start, std::uint32_t end);
  void* context;
};

// Lexes the whole file `text`, each token's span made by `spans`. Comments
// are dropped; doc comments become `#[doc = "..."]` (or `#![doc = "..."]`)
// attribute tokens.
Result<TokenStream> lex_file(std::string_view text, SpanSource spans, std::size_t max_depth);

// Lexes `text` with every token, and any error, carrying `span`: how the
// content of a string literal is read as tokens located at the literal.
Result<TokenStream> lex_with_span(std::string_view text, Span span);

}  // namespace vantrel::tokens
