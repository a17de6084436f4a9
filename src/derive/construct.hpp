// Method generation: the bodies of `vantrel`, `vantrel_take_rest` and
// `size_hint` in the generated implementation.
#pragma once

#include <cstddef>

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

// `fn vantrel(...)` and `fn vantrel_take_rest(...)` for the type.
tokens::Result<tokens::TokenStream> gen_vantrel_method(const syntax::InputItem& input,
                                                       syntax::LifetimeParam lifetime,
                                                       const tokens::Ident& counter);

// The two methods for a struct-like shape (a struct, or a union's fields).
tokens::Result<tokens::TokenStream> vantrel_structlike(const syntax::Fields& fields,
                                                       const tokens::Ident& name,
                                                       syntax::LifetimeParam lifetime,
                                                       const tokens::Ident& counter);

// --- Field value construction ----------------------------------------------

// Gives the value expression of the field at a zero-based position: a
// reference to a callable that outlives the call it is passed to.
class PerFieldConstructor {
 public:
  template <class F>
  PerFieldConstructor(const F& callable)  // NOLINT: converts from any callable
      : callable_(&callable), call_([](const void* c, std::size_t position, const syntax::Field& field) {
          return tokens::Result<tokens::TokenStream>((*static_cast<const F*>(c))(position, field));
        }) {}

  tokens::Result<tokens::TokenStream> operator()(std::size_t position, const syntax::Field& field) const {
    return call_(callable_, position, field);
  }

 private:
  const void* callable_;
  tokens::Result<tokens::TokenStream> (*call_)(const void*, std::size_t, const syntax::Field&);
};

// What follows a type or variant path to form a value of it: `{ a: V0, b: V1, }`,
// `(V0, V1)` or nothing.
tokens::Result<tokens::TokenStream> construct(const syntax::Fields& fields,
                                              const PerFieldConstructor& constructor);

// The field list for `vantrel_take_rest`, where the last field may consume
// the rest of the owned byte source.
tokens::Result<tokens::TokenStream> construct_take_rest(const syntax::Fields& fields);

// The value expression of a field in `vantrel`, where `u` is `&mut`.
tokens::Result<tokens::TokenStream> gen_constructor_for_field(const syntax::Field& field,
                                                              std::size_t position);

// --- Size hint -------------------------------------------------------------

// `fn size_hint(depth: usize) -> (usize, Option<usize>)` for the type.
tokens::Result<tokens::TokenStream> gen_size_hint_method(const syntax::InputItem& input);

// `vantrel::size_hint::and_all(&[...])` over the fields' hints.
tokens::Result<tokens::TokenStream> gen_hint_for_fields(const syntax::Fields& fields);

// The byte bounds of one field.
tokens::Result<tokens::TokenStream> gen_hint_for_field(const syntax::Field& field, std::size_t position);

}  // namespace vantrel
