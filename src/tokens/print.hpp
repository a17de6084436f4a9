// Printing token streams as text.
#pragma once

#include <iosfwd>

#include "tokens/text_buffer.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

// One line that re-lexes to the same stream, spacing included: joint
// punctuation is printed adjacent to what follows, everything else is
// separated so that tokens never fuse.
TextBuffer print_compact(const TokenStream& stream);
TextBuffer print_compact(const TokenTree& tree);
// The same as a standard string, for the tool and the tests.
std::string to_compact_string(const TokenStream& stream);
std::string to_compact_string(const TokenTree& tree);

// A readable multi-line form for people, laid out like formatted Rust:
// spacing by the role of each token, one statement, item, field or match arm
// per line, indented at braces. It re-lexes to the same tokens and groups;
// only the spacing of punctuation may differ.
std::string to_pretty_string(const TokenStream& stream);

// Equality as `same_tokens`, except that the spacing of punctuation does not
// count: what the pretty form keeps.
bool same_tokens_ignoring_spacing(const TokenStream& a, const TokenStream& b);

}  // namespace vantrel::tokens
