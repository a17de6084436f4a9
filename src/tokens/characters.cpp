/*
 * Writes code points as hex digits straight into the caller's buffer, highest digit first.
 */
#include "tokens/characters.hpp"

namespace vantrel::tokens {

void append_hex(TextBuffer& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Stops at shift 0 so that zero keeps one digit; 0xE9 stops at 4, giving `e9`.
  int shift = 28;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
}

void append_unicode_escape(TextBuffer& out, char32_t c) {
  out.append("\\u{");
  append_hex(out, c);
  out.push_back('}');
}

}  // namespace vantrel::tokens
