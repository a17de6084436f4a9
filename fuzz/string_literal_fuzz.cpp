// The string-literal decoder on any well-formed UTF-8 text, read both as the
// body between the quotes of every kind of quoted literal and as a whole
// literal token. What decodes as a string must survive being written back as
// a literal and decoded again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"
#include "tokens/utf8.hpp"
#include "tool_only/strings.hpp"

using namespace vantrel;

namespace {

// Writing `value` as a normal string literal and decoding it gives `value`;
// the literal is one token that the lexer reads back unchanged.
void check_round_trip(const std::string& value) {
  const tokens::Literal written = tokens::make_string_literal(value);
  const tokens::Optional<std::string> decoded = tokens::plain_string_value(written);
  fuzz::check(decoded.has_value(), "a written string literal decodes", written.text.view());
  fuzz::check(*decoded == value, "a written string literal decodes to its value", written.text.view());
  tokens::Result<tokens::TokenStream> lexed = tokens::lex_with_span(written.text.view(), tokens::Span::call_site());
  fuzz::check(lexed && lexed->size() == 1 && lexed->front().literal() != nullptr &&
                  lexed->front().literal()->text.view() == written.text.view(),
              "a written string literal lexes as itself", written.text.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tokens::MessageScope messages;  // frees the texts of this input's errors
  const std::string_view text = fuzz::as_text(data, size);
  if (tokens::utf8::first_invalid(text) != std::string_view::npos) return 0;

  for (tokens::QuoteMode mode : {tokens::QuoteMode::Str, tokens::QuoteMode::ByteStr, tokens::QuoteMode::CStr,
                                 tokens::QuoteMode::Char, tokens::QuoteMode::Byte}) {
    std::string decoded;
    const tokens::Optional<tokens::EscapeError> error = tokens::unescape_body(text, mode, &decoded);
    if (error) {
      fuzz::check(error->start <= error->end && error->end <= text.size(), "an escape error lies within the body");
      continue;
    }
    if (mode == tokens::QuoteMode::Str) check_round_trip(decoded);
  }

  // The text as a literal token of its own, when it is one.
  (void)tokens::classify_literal(text);
  tokens::Result<tokens::TokenStream> lexed = tokens::lex_with_span(text, tokens::Span::call_site());
  if (lexed && lexed->size() == 1) {
    if (const tokens::Literal* literal = lexed->front().literal()) {
      if (tokens::Optional<std::string> value = tokens::plain_string_value(*literal)) check_round_trip(*value);
    }
  }
  return 0;
}
