// The derive: from the tokens of one type definition to the tokens of its
// `vantrel::Vantrel<'vantrel>` implementation, or to a compile error.
//
// The entry and the assembly of the output item; the parts come from
// bounds.hpp (the implementation's generics), construct.hpp and
// size_hint.hpp (the methods), container_attributes.hpp and
// field_attributes.hpp (the helper attribute).
#pragma once

#include <cstddef>

#include "syntax/item.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/lexer.hpp"
#include "tokens/token.hpp"

namespace vantrel {

// The entry the compiler calls: never fails; every failure comes back as
// `::core::compile_error!{ ... }` tokens.
tokens::TokenStream derive_vantrel(const tokens::TokenStream& input);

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

}  // namespace vantrel
