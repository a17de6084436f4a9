// What an identifier is: the one rule that the lexer, the token wire and the
// identifiers the derive makes share.
#pragma once

#include <array>
#include <string_view>

namespace vantrel::tokens {

// Can this ASCII character start an identifier? (The rule of
// is_identifier_start, inlined for loops over text.)
constexpr bool is_ascii_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// Can this ASCII character continue an identifier? (A table: identifiers
// are the most frequent tokens.)
inline constexpr auto kAsciiIdentContinue = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = is_ascii_ident_start(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9');
  }
  return table;
}();

// May this character start an identifier: XID_Start, `_`, or an emoji?
bool is_identifier_start(char32_t c);
// May this character continue an identifier: XID_Continue or an emoji?
bool is_identifier_continue(char32_t c);

// Is `text` an identifier or keyword as Rust writes one: a start character
// followed by continue characters (`_` alone included; no `r#`)?
bool is_identifier(std::string_view text);

// The same for an identifier that the compiler has lexed already: a
// character that the Unicode version of these tables does not assign counts
// as an identifier character, since the compiler's newer tables took it.
bool is_compiler_identifier(std::string_view text);

// Can `name` not be written raw (`r#self`)? The path roots and `_`.
bool is_never_raw(std::string_view name);

// Is `text` the text of an identifier token: a plain one, or `r#` and a
// name that may be raw; `compiler` selects is_compiler_identifier.
bool is_identifier_token(std::string_view text, bool compiler);

}  // namespace vantrel::tokens
