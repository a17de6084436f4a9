// The helper attribute on a field: how the generated code produces its value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/item.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/list.hpp"
#include "tokens/token.hpp"

namespace vantrel {

// The four ways a field gets its value.
struct FieldConstructor {
  enum class Kind : std::uint8_t {
    // No helper attribute: the field's type builds itself from the bytes.
    Generate,
    // `#[vantrel(default)]`: the type's default value, no bytes read.
    Default,
    // `#[vantrel(with = f)]`: `f`, the payload, is called with the byte source.
    With,
    // `#[vantrel(value = e)]`: the field takes the value of `e`, the payload.
    Value,
  };

  Kind kind = Kind::Generate;
  // With and Value: the tokens after `=`; empty otherwise.
  tokens::TokenStream payload;

  friend bool operator==(const FieldConstructor&, const FieldConstructor&) = default;
};

// The constructors of one shape's fields, in declaration order.
using FieldConstructors = tokens::List<FieldConstructor>;

// The constructors of every shape of a type: one list for a struct's or
// union's fields, one per variant for an enum, in declaration order.
using ItemConstructors = tokens::List<FieldConstructors>;

// Reads every field's helper attribute once; the first error in
// declaration order.
tokens::Result<ItemConstructors> determine_item_constructors(const syntax::InputItem& input);

// The constructor of a field. `position` is the field's zero-based place in
// its shape: the name of a positional field in messages.
tokens::Result<FieldConstructor> determine_field_constructor(const syntax::Field& field,
                                                             std::size_t position);

}  // namespace vantrel
