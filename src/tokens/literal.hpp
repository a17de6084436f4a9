// Reading and writing the text of literals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tokens/token.hpp"

namespace vantrel::tokens {

enum class LiteralKind {
  Str, RawStr, ByteStr, RawByteStr, CStr, RawCStr, Char, Byte, Integer, Float,
};

// The kind of a literal's text, or nothing when it is no literal at all.
std::optional<LiteralKind> classify_literal(std::string_view text);

// The content of a plain string literal: a normal or raw string (`"..."`,
// `r#"..."#`) without suffix, escapes decoded. Nothing for byte strings,
// C strings, suffixed strings and every other literal.
std::optional<std::string> plain_string_value(const Literal& literal);

// A normal string literal whose content is `text`, escaped as needed.
Literal make_string_literal(std::string_view text, Span span = Span::call_site());

}  // namespace vantrel::tokens
