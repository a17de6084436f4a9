// Method generation: the bodies of `vantrel` and `vantrel_take_rest` in the
// generated implementation.
#pragma once

#include <cstdint>

#include "derive/field_attributes.hpp"
#include "syntax/generics.hpp"
#include "syntax/item.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel {

// --- Recursion guard -------------------------------------------------------

// The block of a construction method: `body` runs inside a guard that
// refuses a second construction of the type on an empty byte source while
// one that began on an empty byte source is still running on this thread.
tokens::TokenStream with_recursive_count_guard(const tokens::Ident& counter, tokens::TokenStream body);

// --- Construction methods --------------------------------------------------

// How a construction method holds its byte source `u`: `vantrel` borrows it
// (`u` is `&mut`), `vantrel_take_rest` owns it and gives the rest of it to
// the last field.
enum class ByteSource : std::uint8_t { Borrowed, Owned };

// A union value initialises exactly one field, so only a union of at most
// one field can be built; the error covers the field list.
tokens::Status check_union_is_buildable(const syntax::InputItem& input);

// `fn vantrel(...)` and `fn vantrel_take_rest(...)` for the type, whose
// fields get their values as `constructors` say.
tokens::TokenStream gen_vantrel_method(const syntax::InputItem& input, const ItemConstructors& constructors,
                                       const syntax::LifetimeParam& lifetime, const tokens::Ident& counter);

// --- Field value construction ----------------------------------------------

// What follows a type or variant path to form a value of it from `u`:
// `{ a: V0, b: V1, }`, `(V0, V1)` or nothing.
tokens::TokenStream construct(const syntax::Fields& fields, const FieldConstructors& constructors,
                              ByteSource source);

}  // namespace vantrel
