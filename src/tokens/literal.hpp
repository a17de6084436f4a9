// Reading and writing the text of literals.
#pragma once

#include <cstddef>
#include <string_view>

#include "tokens/diagnostic.hpp"
#include "tokens/optional.hpp"
#include "tokens/text_buffer.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

enum class LiteralKind {
  Str, RawStr, ByteStr, RawByteStr, CStr, RawCStr, Char, Byte, Integer, Float,
};

// The kind of a literal's text, or nothing when it is no literal at all.
Optional<LiteralKind> classify_literal(std::string_view text);

// The content of a plain string literal: a normal or raw string (`"..."`,
// `r#"..."#`) without suffix, escapes decoded, appended to `out`; false for
// byte strings, C strings, suffixed strings and every other literal.
bool string_value(const Literal& literal, TextBuffer& out);

// What is wrong with the body of a quoted literal, and which bytes of the
// body [start, end) are at fault.
struct EscapeError {
  std::size_t start = 0;
  std::size_t end = 0;
  Message message;
  bool whole_literal = false;  // the count of characters is wrong, not one of them
};

// The rules of a quoted body: which escapes it admits and what it may hold.
enum class QuoteMode { Str, ByteStr, CStr, Char, Byte };

// Checks the body of a non-raw literal (the text between its quotes) and,
// when `out` is given, appends the decoded content to it (bytes of byte and
// C strings as they are, characters as UTF-8).
Optional<EscapeError> unescape_into(std::string_view body, QuoteMode mode, TextBuffer* out);

// Writes `c` the way Rust's debug escaping of a character does (`\n`, `\'`,
// `\u{301}` for combining and unprintable characters, itself otherwise).
void append_escape_debug(TextBuffer& out, char32_t c);

// A normal string literal whose content is `text`, escaped as needed.
Literal make_string_literal(std::string_view text, Span span = Span::call_site());

}  // namespace vantrel::tokens
