// Method generation: `size_hint`, the byte bounds of the type.
#pragma once

#include <cstddef>

#include "derive/field_attributes.hpp"
#include "syntax/item.hpp"
#include "tokens/token.hpp"

namespace vantrel {

// `fn size_hint(depth: usize) -> (usize, Option<usize>)` for the type, whose
// fields get their values as `constructors` say.
tokens::TokenStream gen_size_hint_method(const syntax::InputItem& input, const ItemConstructors& constructors);

// `vantrel::size_hint::and_all(&[...])` over the fields' hints.
tokens::TokenStream gen_hint_for_fields(const syntax::Fields& fields, const FieldConstructors& constructors);

// The byte bounds of one field.
tokens::TokenStream gen_hint_for_field(const syntax::Field& field, const FieldConstructor& constructor);

}  // namespace vantrel
