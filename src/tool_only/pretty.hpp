// The pretty form of a token stream, for the tool and the tests.
#pragma once

#include <cstddef>
#include <string>

#include "tokens/token.hpp"

namespace vantrel::tokens {

// A readable multi-line form for people, laid out like formatted Rust:
// spacing by the role of each token, one statement, item, field or match arm
// per line, indented at braces. It re-lexes to the same tokens and groups;
// only the spacing of punctuation may differ.
std::string to_pretty_string(const TokenStream& stream);

// The width `to_pretty_string` wraps lines at, as Rust is formatted.
inline constexpr std::size_t kPrettyLineWidth = 100;

// The pretty form with lines wrapped at `width` columns: a line that does
// not fit is broken inside its outermost delimited list (arguments, array
// elements, generic parameters, `where` predicates), one element a line,
// and then inside the elements that still do not fit. A line with no such
// list to break (a long path, a long literal) stays as long as it is. The
// tokens are those of the stream: nothing is added or dropped.
std::string to_pretty_string(const TokenStream& stream, std::size_t width);

// Equality as `same_tokens`, except that the spacing of punctuation does not
// count: what the pretty form keeps.
bool same_tokens_ignoring_spacing(const TokenStream& a, const TokenStream& b);

}  // namespace vantrel::tokens
