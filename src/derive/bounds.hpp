// The generics of the implementation: the byte source's lifetime and the
// trait bounds on the type's parameters.
#pragma once

#include "syntax/generics.hpp"
#include "tokens/diagnostic.hpp"

namespace vantrel {

struct ContainerAttributes;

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
