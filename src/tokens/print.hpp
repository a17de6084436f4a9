// Printing token streams as text.
#pragma once

#include "tokens/text_buffer.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

// One line that re-lexes to the same stream, spacing included: joint
// punctuation is printed adjacent to what follows, everything else is
// separated so that tokens never fuse.
TextBuffer print_compact(const TokenStream& stream);
TextBuffer print_compact(const TokenTree& tree);

}  // namespace vantrel::tokens
