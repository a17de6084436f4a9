#include "derive/container_attributes.hpp"

#include <utility>

#include "derive/names.hpp"
#include "syntax/attributes.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"

namespace vantrel {

using syntax::Attribute;
using syntax::MetaItem;
using tokens::Diagnostic;
using tokens::Literal;
using tokens::Result;
using tokens::TokenStream;

namespace {

// The suffix of a string literal such as `"T"x`: what follows the closing
// quote and the hashes of a raw string.
std::string_view string_suffix(std::string_view text) {
  std::size_t end = text.rfind('"');
  if (end == std::string_view::npos) return {};
  ++end;
  while (end < text.size() && text[end] == '#') ++end;
  return text.substr(end);
}

// `bound = "..."`: the value is one normal or raw string literal.
const Literal* bound_string(const MetaItem& item) {
  if (item.form != syntax::MetaForm::NameValue || !item.path_is("bound")) return nullptr;
  if (item.value.size() != 1) return nullptr;
  // A `$s:literal` fragment of a `macro_rules!` body is the literal in an
  // invisible group.
  const tokens::TokenTree* value = &item.value.front();
  while (value->group() != nullptr && value->group()->delimiter == tokens::Delimiter::None &&
         value->group()->stream().size() == 1) {
    value = &value->group()->stream().front();
  }
  const Literal* literal = value->literal();
  if (literal == nullptr) return nullptr;
  const auto kind = tokens::classify_literal(literal->text);
  if (kind != tokens::LiteralKind::Str && kind != tokens::LiteralKind::RawStr) return nullptr;
  return literal;
}

// The type parameters written inside a bound string; the tokens read from
// the string, and any error, carry the literal's span.
Result<ContainerAttributes::BoundList> parse_bound_string(const Literal& literal, syntax::Edition edition) {
  tokens::TextBuffer content;
  if (!tokens::string_value(literal, content)) {
    return Diagnostic::at(literal.span, tokens::Message::concat(
                                            {"unexpected suffix `", string_suffix(literal.text), "` on string literal"}));
  }
  VANTREL_TRY(TokenStream stream, tokens::lex_with_span(content.view(), literal.span));
  return syntax::parse_type_param_list(stream, edition);
}

}  // namespace

Result<ContainerAttributes> ContainerAttributes::from_derive_input(const syntax::InputItem& input) {
  ContainerAttributes result;
  for (const Attribute& attribute : input.attrs) {
    if (!attribute.path_is(VANTREL_ATTRIBUTE_NAME)) continue;
    if (attribute.form != syntax::AttributeForm::List) {
      return Diagnostic::spanned(attribute.to_tokens(), invalid_attribute({"expected list"}));
    }
    VANTREL_TRY(tokens::List<MetaItem> items, syntax::parse_meta_list(attribute.list->stream(), input.edition));
    for (const MetaItem& item : items) {
      const Literal* literal = bound_string(item);
      if (literal == nullptr) {
        return Diagnostic::spanned(attribute.to_tokens(), invalid_attribute({"expected `bound = \"..\"`"}));
      }
      if (!result.bounds) result.bounds.emplace();
      VANTREL_TRY(BoundList list, parse_bound_string(*literal, input.edition));
      result.bounds->push_back(std::move(list));
    }
  }
  return result;
}

}  // namespace vantrel
