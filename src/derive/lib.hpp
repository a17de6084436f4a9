// The derive: from the tokens of one type definition to the tokens of its
// `vantrel::Vantrel<'vantrel>` implementation, or to a compile error.
//
// Front end: the entry, the assembly of the output item, and the generic
// parameters and bounds of the implementation. The method bodies come from
// construct.hpp, the helper attribute from container_attributes.hpp and
// field_attributes.hpp.
#pragma once

#include <string_view>
#include <utility>

#include "syntax/generics.hpp"
#include "syntax/item.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/lexer.hpp"
#include "tokens/token.hpp"

namespace vantrel {

struct ContainerAttributes;

// --- The entry -------------------------------------------------------------

// The helper attribute's name: `#[vantrel(...)]` on the type and its fields.
inline constexpr std::string_view VANTREL_ATTRIBUTE_NAME = "vantrel";

// The entry the compiler calls: never fails; every failure comes back as
// `::core::compile_error!{ ... }` tokens.
tokens::TokenStream derive_vantrel(const tokens::TokenStream& input);

// --- The output item -------------------------------------------------------

// The implementation puts the definition's tokens (a field's type, a `with`
// function, a `value` expression) fewer than this many groups deeper than
// the definition holds them. The tokens of a bound string, which the
// definition holds within a literal, stand in the implementation's header,
// as deep as the lexer read them from the string.
inline constexpr std::size_t kImplementationNesting = 64;

// The output item for one parsed type definition, or the first error; an
// implementation that would nest deeper than the lexer reads is an error at
// its deepest group. `input_nesting` is how deeply the definition's tokens
// nest (tokens::nesting_depth), where the caller knows it: only an
// implementation that can come within kImplementationNesting of the limit
// is walked to find out.
tokens::Result<tokens::TokenStream> expand_derive_vantrel(syntax::InputItem input,
                                                          std::size_t input_nesting = tokens::kMaxGroupDepth);

// The name of the per-thread recursion counter of a type:
// `RECURSIVE_COUNT_` and the type's name (without the `r#` of a raw
// identifier, so that the result is an identifier), at the call site.
tokens::Ident recursive_count_ident(const tokens::Ident& type_name);

// --- Lifetime and trait bounds ---------------------------------------------

// The lifetime of the byte source that the implementation adds.
inline constexpr std::string_view VANTREL_LIFETIME_NAME = "'vantrel";

struct VantrelLifetimes {
  syntax::LifetimeParam bare;     // `'vantrel`
  syntax::LifetimeParam bounded;  // `'vantrel: 'a + 'b` for the type's lifetimes
};

// `'vantrel` alone, and `'vantrel` outliving every lifetime parameter of the
// type.
VantrelLifetimes build_vantrel_lifetime(const syntax::Generics& generics);

// The generics with the bounds of the header: the user's `bound = "..."`
// entries when there are any, else the default bound on every type
// parameter. Fails when some user bounds name no type parameter.
tokens::Result<syntax::Generics> apply_trait_bounds(syntax::Generics generics,
                                                    syntax::LifetimeParam lifetime,
                                                    const ContainerAttributes& attributes);

// Every type parameter gets the bound `vantrel::Vantrel<'vantrel>` last.
syntax::Generics add_trait_bounds(syntax::Generics generics, const syntax::LifetimeParam& lifetime);

}  // namespace vantrel
