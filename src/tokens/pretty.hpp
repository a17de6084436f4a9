// The pretty form of a token stream (see `to_pretty_string` in print.hpp),
// with the width its lines are wrapped at.
#pragma once

#include <cstddef>
#include <string>

#include "tokens/token.hpp"

namespace vantrel::tokens {

// The width `to_pretty_string` wraps lines at, as Rust is formatted.
inline constexpr std::size_t kPrettyLineWidth = 100;

// The pretty form with lines wrapped at `width` columns: a line that does
// not fit is broken inside its outermost delimited list (arguments, array
// elements, generic parameters, `where` predicates), one element a line,
// and then inside the elements that still do not fit. A line with no such
// list to break (a long path, a long literal) stays as long as it is. The
// tokens are those of the stream: nothing is added or dropped.
std::string to_pretty_string(const TokenStream& stream, std::size_t width);

}  // namespace vantrel::tokens
