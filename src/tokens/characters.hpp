// What a character is to Rust's lexer apart from identifiers (see
// identifier.hpp): punctuation, digits, whitespace, and how a character is
// written as an escape. The one rule that the lexer, the literal codecs, the
// token wire and the tool share.
#pragma once

#include "tokens/text_buffer.hpp"

namespace vantrel::tokens {

// Can this character join the characters around it into one operator
// (`::`, `=>`, `..=`)? Every punctuation character but `'`.
constexpr bool is_operator_char(unsigned char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*':
    case '/': case '%': case '^': case '&': case '|': case '@': case '.': case ',':
    case ';': case ':': case '#': case '$': case '?':
      return true;
    default:
      return false;
  }
}

// Can this character be a punctuation token: an operator character, or `'`,
// the apostrophe of a lifetime?
constexpr bool is_punct_char(unsigned char c) { return is_operator_char(c) || c == '\''; }

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit (either case), or -1 for any other
// character.
constexpr int hex_digit_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_hex_digit(unsigned char c) { return hex_digit_value(c) >= 0; }

// Is this one of Rust's whitespace characters (Pattern_White_Space)?
constexpr bool is_whitespace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
         c == 0x2029;
}

// Appends the value of `c` in lowercase hexadecimal digits, without leading
// zeros (`0` for zero).
void append_hex(TextBuffer& out, char32_t c);

// Appends `\u{...}`, the escape of `c` in a Rust character or string.
void append_unicode_escape(TextBuffer& out, char32_t c);

}  // namespace vantrel::tokens
