// The parsed type definition handed to the derive: `InputItem`.
#pragma once

#include "syntax/one_of.hpp"

#include "syntax/attributes.hpp"
#include "syntax/cursor.hpp"
#include "syntax/generics.hpp"
#include "syntax/punctuated.hpp"
#include "syntax/types.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/optional.hpp"
#include "tokens/token.hpp"

namespace vantrel::syntax {

// `pub`, `pub(crate)`, `pub(in path)`, ...; empty tokens when none is written.
struct Visibility {
  tokens::TokenStream tokens;
};

struct Field {
  tokens::List<Attribute> attrs;
  Visibility vis;
  // `unsafe` before a named field's name, which the compiler parses (and
  // accepts only where that language feature is on).
  tokens::Optional<tokens::Ident> unsafety;
  tokens::Optional<tokens::Ident> name;    // named fields only
  tokens::Optional<tokens::Punct> colon;   // named fields only
  Type type;
  // `= value` after the type, which the compiler parses (and accepts only
  // where that language feature is on); the derive keeps it as written.
  tokens::Optional<tokens::Punct> eq;
  tokens::Optional<tokens::TokenStream> default_value;

  // The field as written: attributes, visibility, `unsafe`, name, `:`, type
  // and any default value.
  tokens::TokenStream to_tokens() const;
};

enum class FieldsKind { Named, Unnamed, Unit };

struct Fields {
  FieldsKind kind = FieldsKind::Unit;
  // Named: the brace group; Unnamed: the parenthesis group; Unit: absent.
  tokens::Optional<tokens::Group> group;
  Punctuated<Field, ','> fields;

  std::size_t size() const { return fields.size(); }
  // The shape as written: the group rebuilt from the fields, with its span.
  tokens::TokenStream to_tokens() const;
};

struct Variant {
  tokens::List<Attribute> attrs;
  // The compiler's parser takes a visibility here and refuses it only after
  // expansion; the derive keeps it as written.
  Visibility vis;
  tokens::Ident name;
  Fields fields;
  tokens::Optional<tokens::Punct> eq;
  tokens::Optional<tokens::TokenStream> discriminant;  // the expression after `=`
};

struct DataStruct {
  tokens::Ident struct_keyword;
  Fields fields;
  tokens::Optional<tokens::Punct> semicolon;  // unit and tuple structs
};

struct DataEnum {
  tokens::Ident enum_keyword;
  tokens::Group brace;
  Punctuated<Variant, ','> variants;
};

struct DataUnion {
  tokens::Ident union_keyword;
  Fields fields;  // always Named
};

using Data = OneOf<DataStruct, DataEnum, DataUnion>;

struct InputItem {
  tokens::List<Attribute> attrs;
  Visibility vis;
  tokens::Ident name;
  Generics generics;
  Data data;
  // The keywords the definition was read with, which the derive reads the
  // strings of its helper attribute with too.
  Edition edition = Edition::Rust2015;

  // The item printed back from its parts: the same tokens as the input.
  tokens::TokenStream to_tokens() const;
};

// `pub`, `pub(crate)`, `pub(in path)`, ... at the cursor; empty when none
// is written.
tokens::Result<Visibility> parse_visibility(Cursor& cursor);

// The fields of a struct or union, which form one value; null for an enum.
const Fields* struct_like_fields(const InputItem& item);

// Parses one struct, enum or union definition; every token must be used.
tokens::Result<InputItem> parse_input_item(const tokens::TokenStream& stream, Edition edition = Edition::Rust2015);

}  // namespace vantrel::syntax
