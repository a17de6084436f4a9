#include "tokens/identifier.hpp"

#include "tokens/unicode_xid.hpp"
#include "tokens/utf8.hpp"

namespace vantrel::tokens {

namespace {

constexpr bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every character of `text` in order, each checked by `start` (the first)
// or `rest`; false for text that is empty or not UTF-8. For ASCII, `start`
// and `rest` must be the identifier rule itself, which the table gives.
template <class Start, class Rest>
bool all_characters(std::string_view text, Start start, Rest rest) {
  if (text.empty()) return false;
  // The ASCII prefix by the table, without decoding: most identifiers are
  // ASCII throughout.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  if (bytes[0] < 0x80) {
    if (!is_ascii_ident_start(bytes[0])) return false;
    for (i = 1; i < text.size() && bytes[i] < 0x80; ++i) {
      if (!kAsciiIdentContinue[bytes[i]]) return false;
    }
    if (i == text.size()) return true;
  }
  bool first = i == 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t length = utf8::decode(text, i, c);
    if (length == 0) return false;
    if (!(first ? start(c) : rest(c))) return false;
    first = false;
    i += length;
  }
  return true;
}

}  // namespace

// Beyond ASCII, the compiler's lexer also reads emoji as identifier
// characters (`struct A🦀;`), and refuses them only after parsing, so a
// derive on such a type adds no error of its own.
bool is_identifier_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_';
  return is_xid_start(c) || is_emoji(c);
}

bool is_identifier_continue(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_' || (c >= '0' && c <= '9');
  return is_xid_continue(c) || is_emoji(c);
}

bool is_identifier(std::string_view text) {
  return all_characters(text, is_identifier_start, is_identifier_continue);
}

namespace {

// May a later Unicode version than the tables' make this character start or
// continue an identifier? Any that the tables leave unassigned.
bool may_be_identifier_in_later_unicode(char32_t c) { return c >= 0x80 && !is_assigned(c); }

}  // namespace

bool is_compiler_identifier(std::string_view text) {
  return all_characters(
      text, [](char32_t c) { return is_identifier_start(c) || may_be_identifier_in_later_unicode(c); },
      [](char32_t c) { return is_identifier_continue(c) || may_be_identifier_in_later_unicode(c); });
}

bool is_never_raw(std::string_view name) {
  return name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self";
}

bool is_identifier_token(std::string_view text, bool compiler) {
  if (text.size() > 2 && text[0] == 'r' && text[1] == '#') {
    text.remove_prefix(2);
    if (is_never_raw(text)) return false;
  }
  return compiler ? is_compiler_identifier(text) : is_identifier(text);
}

}  // namespace vantrel::tokens
