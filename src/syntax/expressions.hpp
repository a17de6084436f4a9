// Expressions, where a type definition holds them (array lengths, const
// arguments, discriminants, default values). Rules named `skip_*` check a
// construct and step over it; the caller keeps its tokens.
#pragma once

#include "syntax/cursor.hpp"
#include "tokens/diagnostic.hpp"

namespace vantrel::syntax {

// One expression, up to the first token that cannot continue it.
tokens::Status skip_expression(Cursor& cursor);
// The expression of a statement or a match arm; `block_like` tells whether
// it ends without `;` or `,` (a block, `if`, `match`, a loop, `m! {}`).
tokens::Status skip_statement_expression(Cursor& cursor, bool* block_like);
// A const generic argument or default: a block, a literal, `-` and a
// literal, or a name alone.
tokens::Status skip_const_argument(Cursor& cursor);
// Does the next token begin a const argument that no type could begin?
bool is_const_argument_start(const Cursor& cursor);

}  // namespace vantrel::syntax
