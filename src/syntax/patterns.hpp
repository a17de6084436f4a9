// Patterns, in the closures and `let`s of expressions. Rules named `skip_*`
// check a construct and step over it; the caller keeps its tokens.
#pragma once

#include "syntax/cursor.hpp"
#include "tokens/diagnostic.hpp"

namespace vantrel::syntax {

// Whether a pattern may be alternatives `A | B` at its top level: in `match`
// arms, `if let` and `for`, not in `let` statements or closure parameters.
enum class TopAlternatives { Allowed, Forbidden };
tokens::Status skip_pattern(Cursor& cursor, TopAlternatives top);

}  // namespace vantrel::syntax
