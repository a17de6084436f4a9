#include "derive/field_attributes.hpp"

#include <utility>

#include "derive/names.hpp"
#include "syntax/attributes.hpp"
#include "tokens/print.hpp"

namespace vantrel {

using syntax::Attribute;
using syntax::Field;
using tokens::Diagnostic;
using tokens::Message;
using tokens::Result;
using tokens::TokenStream;
using tokens::TokenTree;

namespace {

// `#[vantrel]` as the messages name the attribute.
constexpr std::string_view kHelper = "#[vantrel]";
// Dropping the leading `#[` and the closing `]` (10 characters, 7 kept from index 2) must leave
// the attribute's name, so renaming one without the other stops the build.
static_assert(kHelper.substr(2, kHelper.size() - 3) == VANTREL_ATTRIBUTE_NAME);

// A field as messages name it: its identifier, or for a positional field
// its index, as Rust names tuple fields (`self.0`).
tokens::Text field_label(const Field& field, std::size_t position) {
  return field.name ? field.name->text : tokens::Text(tokens::decimal(position).view());
}

// The field's one helper attribute, nothing when it has none; a conflict
// error when it has several.
Result<const Attribute*> fetch_attr_from_field(const Field& field, std::size_t position) {
  const Attribute* found = nullptr;
  for (const Attribute& attribute : field.attrs) {
    if (!attribute.path_is(VANTREL_ATTRIBUTE_NAME)) continue;
    // A field says how it is built at most once, even when twice the same.
    if (found != nullptr) {
      return Diagnostic::spanned(field.to_tokens(), Message::concat({"Multiple conflicting ", kHelper,
                                                                     " attributes found on field `",
                                                                     field_label(field, position), "`"}));
    }
    found = &attribute;
  }
  return found;
}

// The tokens after `=` that follow the option `option`; `rest` is what
// follows the option keyword, `fallback` the attribute list that an error
// with nothing to point at covers.
Result<TokenStream> parse_assigned_value(std::string_view option, const TokenStream& rest,
                                         const TokenStream& fallback) {
  if (rest.empty()) {
    return Diagnostic::spanned(fallback, Message::concat({"Invalid syntax for ", kHelper, ", `", option,
                                                          "` is missing assignment."}));
  }
  const TokenTree& next = rest.front();
  // Only the first token is tested, and commas do not split the payload: `value = a, b` yields `a,
  // b`.
  if (!next.is_punct('=')) {
    return Diagnostic::at(next.span(), Message::concat({"Invalid syntax for ", kHelper, ", expected `=` after `",
                                                        option, "`, got: `", tokens::print_compact(next).view(), "`"}));
  }
  // The payload is every token after `=`: one attribute, one option.
  return rest.slice(1, rest.size());
}

// Reads the option inside an attribute list: `list` is the path followed by
// its delimited group.
Result<FieldConstructor> parse_attribute_internals(const TokenStream& list) {
  const TokenStream& content = list.back().group()->stream();
  if (content.empty()) return Diagnostic::spanned(list, Message::concat({kHelper, " cannot be empty."}));

  // The first token names the option; after `default` nothing else counts.
  const TokenTree& option = content.front();
  // The empty check above makes both `front` and this slice valid. For `with = f`, `rest` is `=
  // f`; for a lone `with` it is empty, which `parse_assigned_value` reports as a missing
  // assignment.
  const TokenStream rest = content.slice(1, content.size());
  if (option.is_ident("default")) return FieldConstructor{FieldConstructor::Kind::Default, {}};
  if (option.is_ident("with")) {
    VANTREL_TRY(TokenStream payload, parse_assigned_value("with", rest, list));
    return FieldConstructor{FieldConstructor::Kind::With, std::move(payload)};
  }
  if (option.is_ident("value")) {
    VANTREL_TRY(TokenStream payload, parse_assigned_value("value", rest, list));
    return FieldConstructor{FieldConstructor::Kind::Value, std::move(payload)};
  }
  const tokens::TextBuffer keyword = tokens::print_compact(option);
  return Diagnostic::at(option.span(), Message::concat({"Unknown option for ", kHelper, ": `", keyword.view(), "`"}));
}

// The constructor a helper attribute asks for (never `Generate`).
Result<FieldConstructor> parse_attribute(const Attribute& attribute) {
  if (attribute.form != syntax::AttributeForm::List) {
    return Diagnostic::spanned(attribute.to_tokens(), Message::concat({kHelper, " must contain a group"}));
  }
  return parse_attribute_internals(attribute.path_and_list());
}

Result<FieldConstructors> determine_shape_constructors(const syntax::Fields& fields) {
  FieldConstructors constructors;
  constructors.reserve(fields.size());
  for (const auto& pair : fields.fields.pairs) {
    VANTREL_TRY(FieldConstructor constructor, determine_field_constructor(pair.value, constructors.size()));
    constructors.push_back(std::move(constructor));
  }
  return constructors;
}

}  // namespace

Result<FieldConstructor> determine_field_constructor(const Field& field, std::size_t position) {
  VANTREL_TRY(const Attribute* attribute, fetch_attr_from_field(field, position));
  if (attribute == nullptr) return FieldConstructor{FieldConstructor::Kind::Generate, {}};
  return parse_attribute(*attribute);
}

Result<ItemConstructors> determine_item_constructors(const syntax::InputItem& input) {
  ItemConstructors shapes;
  if (const syntax::Fields* fields = syntax::struct_like_fields(input)) {
    VANTREL_TRY(FieldConstructors constructors, determine_shape_constructors(*fields));
    shapes.push_back(std::move(constructors));
    return shapes;
  }
  const auto& variants = input.data.get<syntax::DataEnum>().variants;
  shapes.reserve(variants.size());
  for (const auto& pair : variants.pairs) {
    VANTREL_TRY(FieldConstructors constructors, determine_shape_constructors(pair.value.fields));
    shapes.push_back(std::move(constructors));
  }
  return shapes;
}

}  // namespace vantrel
