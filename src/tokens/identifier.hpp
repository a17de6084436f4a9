// What an identifier is: the one rule that the lexer, the token wire and the
// identifiers the derive makes share.
#pragma once

#include <string_view>

namespace vantrel::tokens {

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
