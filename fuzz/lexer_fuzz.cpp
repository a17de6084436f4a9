// The lexer on any bytes. Whatever lexes must print, in the compact form, to
// text that lexes back to the same tokens, spacing included; in the pretty
// form, to the same tokens up to the spacing of punctuation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tokens::MessageScope messages;  // frees the texts of this input's errors
  tokens::Result<tokens::TokenStream> stream = fuzz::lex_input(data, size);
  if (!stream) return 0;

  const std::string compact = tokens::to_compact_string(*stream);
  tokens::Result<tokens::TokenStream> again = tokens::lex_with_span(compact, tokens::Span::call_site());
  fuzz::check(bool(again), "the compact text lexes", compact);
  fuzz::check(tokens::same_tokens(*again, *stream), "the compact text lexes to the same tokens", compact);

  const std::string pretty = tokens::to_pretty_string(*stream);
  tokens::Result<tokens::TokenStream> from_pretty = tokens::lex_with_span(pretty, tokens::Span::call_site());
  fuzz::check(bool(from_pretty), "the pretty text lexes", pretty);
  fuzz::check(tokens::same_tokens_ignoring_spacing(*from_pretty, *stream),
              "the pretty text lexes to the same tokens", pretty);
  return 0;
}
