// Helpers shared by the token-layer tests.
#pragma once

#include <string>
#include <string_view>

#include "tokens/lexer.hpp"
#include "tokens/token.hpp"
#include "tool_only/streams.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::tokens::testing {

// A token stream as one line: identifiers as written, literals in «», a
// joint punctuation character followed by `~`, groups in their delimiters
// (an invisible group in ⟦⟧).
std::string describe(const TokenStream& stream);

// `describe` of lexing `text` as a file, or "error: <message>".
std::string describe_lexed(std::string_view text);

}  // namespace vantrel::tokens::testing
