// Printing token streams as text.
#pragma once

#include <string>

#include "tokens/token.hpp"

namespace vantrel::tokens {

// One line that re-lexes to the same stream, spacing included: joint
// punctuation is printed adjacent to what follows, everything else is
// separated so that tokens never fuse.
std::string to_compact_string(const TokenStream& stream);
std::string to_compact_string(const TokenTree& tree);

// A readable multi-line form for people: indented at braces, one statement
// or item per line. It also re-lexes to the same stream.
std::string to_pretty_string(const TokenStream& stream);

}  // namespace vantrel::tokens
