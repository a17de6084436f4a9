// The names the derive writes into its output and its messages.
#pragma once

#include <initializer_list>
#include <string_view>

#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel {

// The helper attribute's name: `#[vantrel(...)]` on the type and its fields.
inline constexpr std::string_view VANTREL_ATTRIBUTE_NAME = "vantrel";

// The lifetime of the byte source that the implementation adds.
inline constexpr std::string_view VANTREL_LIFETIME_NAME = "'vantrel";

// A message about a malformed helper attribute on the type:
// "invalid `vantrel` attribute. " and the pieces of the detail.
tokens::Message invalid_attribute(std::initializer_list<std::string_view> detail);

// The name of the per-thread recursion counter of a type:
// `RECURSIVE_COUNT_` and the type's name (without the `r#` of a raw
// identifier, so that the result is an identifier), at the call site.
tokens::Ident recursive_count_ident(const tokens::Ident& type_name);

}  // namespace vantrel
