// The helper attribute on the type itself: `#[vantrel(bound = "T: Trait")]`.
#pragma once


#include "syntax/generics.hpp"
#include "syntax/item.hpp"
#include "syntax/punctuated.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/list.hpp"
#include "tokens/optional.hpp"

namespace vantrel {

struct ContainerAttributes {
  using BoundList = syntax::Punctuated<syntax::TypeParam, ','>;

  // One list per `bound = "..."` entry, in source order; absent when the type
  // has no such entry at all (then the default bounds apply).
  tokens::Optional<tokens::List<BoundList>> bounds;

  // Reads the type's own `#[vantrel(...)]` attributes.
  static tokens::Result<ContainerAttributes> from_derive_input(const syntax::InputItem& input);
};

}  // namespace vantrel
