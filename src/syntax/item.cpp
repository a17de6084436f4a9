// The type definition: visibility, fields, variants, the item itself, and
// printing each back as written.

#include "syntax/item.hpp"

#include "syntax/attributes.hpp"
#include "syntax/expressions.hpp"
#include "syntax/generics.hpp"
#include "syntax/types.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Result;
using tokens::TokenStream;

// --- Visibility ------------------------------------------------------------

namespace {

// `pub(crate)`, `pub(self)`, `pub(super)` and `pub(in path)` restrict a
// visibility; any other group after `pub` is a tuple field's type:
// `struct S(pub (u8, u8));`.
bool is_restriction(const TokenStream& content) {
  // An empty group is the unit type, as in `struct S(pub ());`.
  if (content.empty()) return false;
  // One leading `in` is enough to decide; `parse_visibility` then checks the path after it.
  if (content[0].is_ident("in")) return true;
  // The size test separates `pub(crate)` from a parenthesized type that merely starts with the
  // same word, such as `pub (crate::T)`.
  return content.size() == 1 &&
         (content[0].is_ident("crate") || content[0].is_ident("self") || content[0].is_ident("super"));
}

}  // namespace

Result<Visibility> parse_visibility(Cursor& cursor) {
  const std::size_t start = cursor.position();
  // A visibility passed through a `macro_rules!` fragment, possibly empty.
  if (const tokens::Group* group = cursor.group();
      group != nullptr && group->delimiter == Delimiter::None &&
      (group->stream().empty() || group->stream().front().is_ident("pub"))) {
    // The group is a single token and is kept whole, so the visibility prints back with its
    // wrapper. An undelimited group holding anything else, such as a type, is left unread.
    cursor.skip(1);
    return Visibility{cursor.since(start)};
  }
  // No visibility is not an error: nothing is consumed and the result is empty.
  if (!cursor.is_ident("pub")) return Visibility{};
  cursor.skip(1);
  if (const tokens::Group* group = cursor.group();
      group != nullptr && group->delimiter == Delimiter::Parenthesis && is_restriction(group->stream())) {
    if (group->stream()[0].is_ident("in")) {
      // The inner cursor checks the path after `in` and must use up the group; the outer cursor
      // steps over the group separately below. The single-word forms need no such check.
      Cursor inner = cursor.enter(*group);
      inner.skip(1);
      VANTREL_CHECK(skip_type_path(inner));
      if (!inner.at_end()) return inner.error("expected `)`");
    }
    cursor.skip(1);
  }
  // The slice runs from `pub` up to the current position, so it includes the restriction only if
  // one was stepped over.
  return Visibility{cursor.since(start)};
}

// --- Fields ----------------------------------------------------------------

namespace {

// An upper bound of the number of elements of a comma-separated list.
std::size_t count_top_level_commas(const TokenStream& stream) {
  // Angle brackets are not groups, so the comma of `Map<K, V>` is counted too. The result can
  // therefore be too high, which is harmless for reserving space.
  std::size_t commas = 0;
  for (const tokens::TokenTree& tree : stream) commas += tree.is_punct(',') ? 1 : 0;
  return commas;
}

// `name: Type` in braces, or `Type` in parentheses, each with attributes and
// a visibility, separated by commas with an optional trailing one.
Result<Fields> parse_fields(Cursor& cursor, FieldsKind kind) {
  Fields fields;
  fields.kind = kind;
  // The cursor must be at the group, which is dereferenced unchecked; each caller has tested the
  // delimiter. The copy kept here also supplies the span when the fields are printed.
  fields.group = *cursor.group();
  Cursor inner = cursor.enter(*fields.group);
  cursor.skip(1);
  const char* expected_separator = kind == FieldsKind::Named ? "expected `,` or `}`" : "expected `,` or `)`";
  // One more than the commas, since the last field may have none: `a: u8, b: u8` has one comma and
  // two fields.
  fields.fields.pairs.reserve(count_top_level_commas(fields.group->stream()) + 1);
  while (!inner.at_end()) {
    // Built in place: a failed field fails the whole list, which is dropped.
    auto& pair = fields.fields.pairs.emplace_back();
    Field& field = pair.value;
    if (inner.is_punct('#')) {
      VANTREL_CHECK(parse_outer_attributes_into(inner, field.attrs));
    }
    // An identifier other than `pub` cannot start a visibility, so the call is skipped for it. A
    // token that is not an identifier still goes through, because it may be a visibility wrapped
    // in a fragment.
    if (const tokens::Ident* ident = inner.ident(); ident == nullptr || ident->text == "pub") {
      VANTREL_TRY(field.vis, parse_visibility(inner));
    }
    // A tuple field has no name or colon, so both stay absent and reading goes straight on to the
    // type.
    if (kind == FieldsKind::Named) {
      if (inner.is_ident("unsafe")) {
        field.unsafety.emplace(*inner.ident());
        inner.skip(1);
      }
      if (!inner.is_name()) return inner.error("expected a field name");
      field.name.emplace(*inner.ident());
      inner.skip(1);
      if (!inner.is_colon()) return inner.error("expected `:`");
      field.colon.emplace(*inner.punct());
      inner.skip(1);
    }
    const std::size_t start = inner.position();
    VANTREL_CHECK(skip_type(inner, Plus::Allowed));
    field.type.tokens = inner.since(start);
    // Only a lone `=` starts a default value. A joint `=` followed by `=` or `>` is `==` or `=>`;
    // it is left in place and then fails the separator test below.
    if (inner.is_punct('=') && !(inner.is_joint_punct('=') && (inner.is_punct('=', 1) || inner.is_punct('>', 1)))) {
      field.eq.emplace(*inner.punct());
      inner.skip(1);
      const std::size_t value = inner.position();
      VANTREL_CHECK(skip_expression(inner));
      field.default_value = inner.since(value);
    }
    // The last field may end the group without a comma, and its `punct` then stays absent.
    if (inner.at_end()) break;
    const tokens::Punct* comma = inner.punct();
    if (comma == nullptr || comma->ch != ',') return inner.error(expected_separator);
    pair.punct.emplace(*comma);
    inner.skip(1);
  }
  return fields;
}

// The shape after a variant's name: `{ ... }`, `( ... )` or nothing.
Result<Fields> parse_variant_fields(Cursor& cursor) {
  // For a variant without a body nothing is consumed, so a following `=` or `,` is left for
  // `parse_variants`.
  if (cursor.is_group(Delimiter::Brace)) return parse_fields(cursor, FieldsKind::Named);
  if (cursor.is_group(Delimiter::Parenthesis)) return parse_fields(cursor, FieldsKind::Unnamed);
  return Fields{};
}

// The cursor is already inside the braces of the enum, so the end of its tokens is the end of the
// list, and an empty enum gives an empty list.
Result<Punctuated<Variant, ','>> parse_variants(Cursor& cursor) {
  Punctuated<Variant, ','> variants;
  while (!cursor.at_end()) {
    Variant variant;
    if (cursor.is_punct('#')) {
      VANTREL_CHECK(parse_outer_attributes_into(cursor, variant.attrs));
    }
    // A visibility is accepted before a variant's name and kept, so that it can be printed back.
    VANTREL_TRY(variant.vis, parse_visibility(cursor));
    if (!cursor.is_name()) return cursor.error("expected a variant name");
    variant.name = *cursor.ident();
    cursor.skip(1);
    VANTREL_TRY(variant.fields, parse_variant_fields(cursor));
    if (cursor.is_punct('=')) {
      variant.eq = *cursor.punct();
      cursor.skip(1);
      const std::size_t start = cursor.position();
      VANTREL_CHECK(skip_expression(cursor));
      // `A = ,` is caught here: a discriminant that used up no tokens would otherwise be stored as
      // an empty stream.
      if (cursor.position() == start) return cursor.error("expected an expression");
      variant.discriminant = cursor.since(start);
    }
    variants.pairs.push_back({std::move(variant), {}});
    if (cursor.at_end()) break;
    if (!cursor.is_punct(',')) return cursor.error("expected `,` or `}`");
    // The variant has been moved into the list by now, so its comma is set on the last pair.
    variants.pairs.back().punct = *cursor.punct();
    cursor.skip(1);
  }
  return variants;
}

// After the generics of a struct: `{ ... }` (the where clause before it),
// `( ... )` (the where clause after it, then `;`) or `;`.
Result<DataStruct> parse_struct_body(Cursor& cursor, tokens::Ident keyword, Generics& generics) {
  // The generics come in by reference because the where clause belongs to them but, in a tuple
  // struct, is written only after the fields.
  DataStruct data;
  data.struct_keyword = std::move(keyword);
  if (cursor.is_group(Delimiter::Parenthesis)) {
    VANTREL_TRY(data.fields, parse_fields(cursor, FieldsKind::Unnamed));
    VANTREL_TRY(generics.where_clause, parse_where_clause(cursor));
    if (!cursor.is_punct(';')) {
      // Once a where clause has been read, `where` is no longer among the tokens that could
      // follow, so it is left out of the message.
      return cursor.error(generics.where_clause ? "expected `;`" : "expected `where` or `;`");
    }
  } else {
    VANTREL_TRY(generics.where_clause, parse_where_clause(cursor));
    if (cursor.is_group(Delimiter::Brace)) {
      VANTREL_TRY(data.fields, parse_fields(cursor, FieldsKind::Named));
      // A struct with braces ends here, without a semicolon.
      return data;
    }
    if (!cursor.is_punct(';')) {
      return cursor.error(generics.where_clause ? "expected `{` or `;`" : "expected `{`, `(` or `;`");
    }
  }
  // Tuple and unit structs meet here; both branches have checked that the `;` is present.
  data.semicolon = *cursor.punct();
  cursor.skip(1);
  return data;
}

Result<Data> parse_data(Cursor& cursor, const tokens::Ident& keyword, Generics& generics) {
  if (keyword.text == "struct") {
    VANTREL_TRY(DataStruct data, parse_struct_body(cursor, keyword, generics));
    return Data(std::move(data));
  }
  // For enums and unions the where clause comes before the braces, so one test of the brace serves
  // both.
  VANTREL_TRY(generics.where_clause, parse_where_clause(cursor));
  if (!cursor.is_group(Delimiter::Brace)) {
    return cursor.error(generics.where_clause ? "expected `{`" : "expected `where` or `{`");
  }
  if (keyword.text == "enum") {
    DataEnum data;
    data.enum_keyword = keyword;
    data.brace = *cursor.group();
    Cursor inner = cursor.enter(data.brace);
    cursor.skip(1);
    VANTREL_TRY(data.variants, parse_variants(inner));
    return Data(std::move(data));
  }
  // `parse_item` lets through three keywords and the other two are handled above, so this is a
  // union. Its brace has not been stepped over yet, as `parse_fields` expects to be at the group.
  DataUnion data;
  data.union_keyword = keyword;
  VANTREL_TRY(data.fields, parse_fields(cursor, FieldsKind::Named));
  return Data(std::move(data));
}

Result<InputItem> parse_item(const TokenStream& stream, Edition edition) {
  Cursor cursor = Cursor::over(stream, edition);
  InputItem item;
  item.edition = edition;
  VANTREL_CHECK(parse_outer_attributes_into(cursor, item.attrs));
  VANTREL_TRY(item.vis, parse_visibility(cursor));
  const tokens::Ident* keyword = cursor.ident();
  if (keyword == nullptr ||
      (keyword->text != "struct" && keyword->text != "enum" && keyword->text != "union")) {
    return cursor.error("expected `struct`, `enum` or `union`");
  }
  const tokens::Ident keyword_ident = *keyword;
  cursor.skip(1);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  item.name = *cursor.ident();
  cursor.skip(1);
  VANTREL_TRY(item.generics, parse_generics(cursor));
  VANTREL_TRY(item.data, parse_data(cursor, keyword_ident, item.generics));
  if (!cursor.at_end()) return cursor.error("unexpected token after the type definition");
  return item;
}

}  // namespace

Result<InputItem> parse_input_item(const TokenStream& stream, Edition edition) {
  return parse_item(stream, edition);
}

// --- Printing --------------------------------------------------------------

namespace {

// `to_tokens` of the generics leaves the where clause out because its place depends on the kind of
// item, so it is added separately.
void append_where(TokenStream& out, const Generics& generics) {
  if (generics.where_clause) out.append(to_tokens(*generics.where_clause));
}

void append_variant(TokenStream& out, const Variant& variant) {
  append_attributes(out, variant.attrs);
  out.append(variant.vis.tokens);
  out.push(variant.name);
  out.append(variant.fields.to_tokens());
  // Presence is judged by the value, not by `eq`, so a discriminant set without a written `=` gets
  // one at the call site.
  if (variant.discriminant) {
    out.push(written_or(variant.eq, '='));
    out.append(*variant.discriminant);
  }
}

}  // namespace

TokenStream Field::to_tokens() const {
  TokenStream out;
  append_attributes(out, attrs);
  out.append(vis.tokens);
  if (unsafety) out.push(*unsafety);
  // The colon is printed only together with a name, so a tuple field comes out as its type alone.
  if (name) {
    out.push(*name);
    out.push(written_or(colon, ':'));
  }
  out.append(type.tokens);
  if (default_value) {
    out.push(written_or(eq, '='));
    out.append(*default_value);
  }
  return out;
}

TokenStream Fields::to_tokens() const {
  TokenStream out;
  // A unit shape prints no group at all, whereas `struct S {}` has the named kind and keeps its
  // empty braces.
  if (kind == FieldsKind::Unit) return out;
  TokenStream content;
  for (const auto& pair : fields.pairs) {
    content.append(pair.value.to_tokens());
    if (pair.punct) content.push(*pair.punct);
  }
  const Delimiter delimiter = kind == FieldsKind::Named ? Delimiter::Brace : Delimiter::Parenthesis;
  // The group is rebuilt from the current fields, and only its span is taken from the parsed one.
  // Fields without a parsed group use the call site.
  out.push(tokens::Group(delimiter, std::move(content),
                         group ? group->span : tokens::Span::call_site()));
  return out;
}

TokenStream InputItem::to_tokens() const {
  TokenStream out;
  append_attributes(out, attrs);
  out.append(vis.tokens);
  if (const auto* data_struct = data.get_if<DataStruct>()) {
    out.push(data_struct->struct_keyword);
    out.push(name);
    // The qualification is needed: inside this member function a plain `to_tokens` would find the
    // member, which hides the namespace functions.
    out.append(syntax::to_tokens(generics));
    // Mirrors the two orders of `parse_struct_body`: the where clause goes before braces but after
    // a tuple's parentheses. A unit struct takes the second branch, where its fields print
    // nothing, giving `struct S<T> where T: Copy;`.
    if (data_struct->fields.kind == FieldsKind::Named) {
      append_where(out, generics);
      out.append(data_struct->fields.to_tokens());
    } else {
      out.append(data_struct->fields.to_tokens());
      append_where(out, generics);
      out.push(written_or(data_struct->semicolon, ';'));
    }
  } else if (const auto* data_enum = data.get_if<DataEnum>()) {
    out.push(data_enum->enum_keyword);
    out.push(name);
    out.append(syntax::to_tokens(generics));
    append_where(out, generics);
    // The body is printed from the list of variants, not from the content of the stored brace,
    // which lends only its span.
    TokenStream content;
    for (const auto& pair : data_enum->variants.pairs) {
      append_variant(content, pair.value);
      if (pair.punct) content.push(*pair.punct);
    }
    out.push(tokens::Group(Delimiter::Brace, std::move(content), data_enum->brace.span));
  } else {
    // Struct and enum are ruled out above, so the unconditional `get` finds the union.
    const DataUnion& data_union = data.get<DataUnion>();
    out.push(data_union.union_keyword);
    out.push(name);
    out.append(syntax::to_tokens(generics));
    append_where(out, generics);
    out.append(data_union.fields.to_tokens());
  }
  return out;
}

const Fields* struct_like_fields(const InputItem& item) {
  if (const auto* data = item.data.get_if<DataStruct>()) return &data->fields;
  if (const auto* data = item.data.get_if<DataUnion>()) return &data->fields;
  return nullptr;
}

}  // namespace vantrel::syntax
