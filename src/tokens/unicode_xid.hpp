// Unicode character classes of the Rust lexical grammar (generated tables).
#pragma once

namespace vantrel::tokens {

// May this character start an identifier (besides `_`)?
bool is_xid_start(char32_t c);
// May this character continue an identifier?
bool is_xid_continue(char32_t c);
// Is this a character beyond ASCII with the Emoji property?
bool is_emoji(char32_t c);
// Is this a combining character that debug escaping writes as `\u{...}`?
bool is_grapheme_extend(char32_t c);
// Is this character shown as itself by debug escaping?
bool is_printable(char32_t c);
// Does the Unicode version of these tables assign this code point? One it
// does not may be an identifier character of a later version.
bool is_assigned(char32_t c);

}  // namespace vantrel::tokens
