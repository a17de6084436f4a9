// The derive: from the tokens of one type definition to the tokens of its
// `vantrel::Vantrel<'vantrel>` implementation, or to a compile error.
#pragma once

#include "syntax/item.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel {

// The entry the compiler calls: never fails; every failure comes back as
// `::core::compile_error!{ ... }` tokens.
tokens::TokenStream derive_vantrel(const tokens::TokenStream& input);

// The output item for one parsed type definition, or the first error.
tokens::Result<tokens::TokenStream> expand_derive_vantrel(syntax::InputItem input);

}  // namespace vantrel
