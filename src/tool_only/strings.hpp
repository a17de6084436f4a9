// The tokens layer in standard strings, for the tool and the tests: the
// derive itself builds its texts in TextBuffer and Text, so that its build
// reads no <string>.
#pragma once

#include <string>
#include <string_view>

#include "tokens/diagnostic.hpp"
#include "tokens/literal.hpp"
#include "tokens/optional.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

std::string to_string(const Text& text);
std::string to_string(Message message);

std::string operator+(std::string_view a, const Text& b);
std::string operator+(const Text& a, std::string_view b);
std::string operator+(std::string_view a, Message b);
std::string operator+(Message a, std::string_view b);

// `print_compact` as a standard string.
std::string to_compact_string(const TokenStream& stream);
std::string to_compact_string(const TokenTree& tree);

// `string_value` as a standard string; nothing where it is false.
Optional<std::string> plain_string_value(const Literal& literal);

// `unescape_into`, appending to a standard string.
Optional<EscapeError> unescape_body(std::string_view body, QuoteMode mode, std::string* out);

}  // namespace vantrel::tokens
