// Blocks and the statements and items inside them. Rules named `skip_*`
// check a construct and step over it; the caller keeps its tokens.
#pragma once

#include "syntax/cursor.hpp"
#include "tokens/diagnostic.hpp"

namespace vantrel::syntax {

// `{ statements }` (the cursor is at the group): `let`, items, expressions.
tokens::Status skip_block(Cursor& cursor);

}  // namespace vantrel::syntax
