/*
 * Copies texts, messages and printed tokens into std::string, so that a result no longer depends
 * on the object whose view it was read from, often a temporary of the same expression.
 */
#include "tool_only/strings.hpp"

#include "tokens/print.hpp"
#include "tokens/text_buffer.hpp"

namespace vantrel::tokens {

std::string to_string(const Text& text) { return std::string(text.view()); }

std::string to_string(Message message) { return std::string(message.view()); }

std::string operator+(std::string_view a, const Text& b) { return std::string(a).append(b.view()); }

std::string operator+(const Text& a, std::string_view b) { return std::string(a.view()).append(b); }

std::string operator+(std::string_view a, Message b) { return std::string(a).append(b.view()); }

std::string operator+(Message a, std::string_view b) { return std::string(a.view()).append(b); }

std::string to_compact_string(const TokenStream& stream) { return std::string(print_compact(stream).view()); }

std::string to_compact_string(const TokenTree& tree) { return std::string(print_compact(tree).view()); }

Optional<std::string> plain_string_value(const Literal& literal) {
  TextBuffer out;
  if (!string_value(literal, out)) return {};
  return std::string(out.view());
}

// With a null `out` the body is checked without keeping any decoded text. Otherwise the decoded
// text goes through a buffer of its own and is appended even when an error is returned, after
// whatever `out` already held.
Optional<EscapeError> unescape_body(std::string_view body, QuoteMode mode, std::string* out) {
  if (out == nullptr) return unescape_into(body, mode, nullptr);
  TextBuffer decoded;
  Optional<EscapeError> error = unescape_into(body, mode, &decoded);
  out->append(decoded.view());
  return error;
}

}  // namespace vantrel::tokens
