#include "derive/names.hpp"

#include "tokens/characters.hpp"
#include "tokens/text_buffer.hpp"
#include "tokens/unicode_xid.hpp"
#include "tokens/utf8.hpp"

namespace vantrel {

using tokens::Ident;

tokens::Message invalid_attribute(std::initializer_list<std::string_view> detail) {
  tokens::TextBuffer text;
  text.append("invalid `");
  text.append(VANTREL_ATTRIBUTE_NAME);
  text.append("` attribute. ");
  for (std::string_view piece : detail) text.append(piece);
  return tokens::Message(text);
}

Ident recursive_count_ident(const Ident& type_name) {
  tokens::TextBuffer text;
  text.append("RECURSIVE_COUNT_");
  // An emoji, which the compiler refuses in the type's name after parsing,
  // is written as its code point (`A🦀` gives `RECURSIVE_COUNT_Au1f980`), so
  // that the output repeats no error of the input's.
  const std::string_view name = type_name.name();
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    const std::size_t decoded = tokens::utf8::decode(name, i, c);
    const std::size_t length = decoded == 0 ? 1 : decoded;
    if (c >= 0x80 && tokens::is_emoji(c)) {
      text.push_back('u');
      tokens::append_hex(text, c);
    } else {
      text.append(name.substr(i, length));
    }
    i += length;
  }
  return tokens::make_ident(text.view());
}

}  // namespace vantrel
