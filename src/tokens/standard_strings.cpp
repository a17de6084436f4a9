// The conveniences in standard strings that the tool and the tests use: the
// derive itself builds its texts in TextBuffer and Text, so that its build
// reads no <string>.
#include <string>

#include "tokens/diagnostic.hpp"
#include "tokens/literal.hpp"
#include "tokens/print.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

Text::Text(const std::string& s) { assign(s); }

std::string Text::str() const { return std::string(view()); }

Text::operator std::string() const { return str(); }

// Reserving the sum first lets both appends fit without a second allocation.
std::string operator+(std::string_view a, const Text& b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b.view());
  return out;
}

std::string operator+(const Text& a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a.view());
  out.append(b);
  return out;
}

// The view points into a temporary buffer that is freed at the end of the statement, so the text
// is copied into the string before that.
std::string to_compact_string(const TokenStream& stream) { return std::string(print_compact(stream).view()); }

std::string to_compact_string(const TokenTree& tree) { return std::string(print_compact(tree).view()); }

Message::Message(const std::string& text) : text_(keep({text})) {}

std::string Message::str() const { return std::string(text_); }

std::string operator+(std::string_view a, Message b) { return std::string(a).append(b.view()); }

std::string operator+(Message a, std::string_view b) { return std::string(a.view()).append(b); }

// An empty result means that `string_value` refused the literal; a literal for the empty string
// gives a present value with no characters.
Optional<std::string> plain_string_value(const Literal& literal) {
  TextBuffer out;
  if (!string_value(literal, out)) return {};
  return std::string(out.view());
}

Optional<EscapeError> unescape_body(std::string_view body, QuoteMode mode, std::string* out) {
  // A null `out` is passed on as null, for a caller that wants only the error.
  if (out == nullptr) return unescape_into(body, mode, nullptr);
  TextBuffer decoded;
  Optional<EscapeError> error = unescape_into(body, mode, &decoded);
  // Appends to what `out` already holds, and does so on an error too, so the caller must look at
  // the result before using the text.
  out->append(decoded.view());
  return error;
}

}  // namespace vantrel::tokens
