// The grammar rules that the families of syntax share: each is implemented
// in the file of its family and reads from a Cursor. Rules named `skip_*`
// check a construct and step over it; the caller keeps its tokens.
#pragma once


#include "syntax/attributes.hpp"
#include "syntax/cursor.hpp"
#include "syntax/generics.hpp"
#include "syntax/item.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/optional.hpp"

namespace vantrel::syntax {

// Whether a type may be followed by `+` and more bounds here. Rust forbids it
// after `&`, `*const`, `->` and `as`, where `+` would be ambiguous.
enum class Plus { Allowed, Forbidden };

// --- types.cpp ---
tokens::Status skip_type(Cursor& cursor, Plus plus);
// A path in type position: `::std::vec::Vec<T>`, `Fn(A) -> B`, `Self`.
tokens::Status skip_type_path(Cursor& cursor);
// `<T, 'a, N = u8, Item: Clone>` (the cursor is at `<`).
tokens::Status skip_generic_args(Cursor& cursor);
// `<T as Trait>` of a qualified path (the cursor is at `<`); the segments
// after it are the caller's.
tokens::Status skip_qualified_self(Cursor& cursor);
// The ABI string after `extern` (the cursor is at the literal): a string
// or raw string without suffix.
tokens::Status skip_abi(Cursor& cursor);
// A path in expression position, where generic arguments need `::<`.
tokens::Status skip_expression_path(Cursor& cursor);
// The length of a `self` parameter at the cursor: `self`, `mut self`,
// `&self`, `&mut self`, `&'a self`, `&'a mut self`; 0 for none. The compiler
// parses these in function pointer types too, and refuses them only later.
std::size_t self_parameter_length(const Cursor& cursor);
// The `self` parameter at the cursor, with `: Type` where its form allows
// one; only the first parameter may be one.
tokens::Status skip_self_parameter(Cursor& cursor, bool first);

// --- generics.cpp ---
// Can the next token begin a bound (a lifetime or a trait bound)?
bool can_begin_bound(const Cursor& cursor);
tokens::Status skip_bound(Cursor& cursor);
// Bounds joined by `+`, a trailing `+` allowed; with Plus::Forbidden only one.
tokens::Status skip_bounds(Cursor& cursor, Plus plus);
// `+ Bound` repeated after a first bound, a trailing `+` allowed.
tokens::Status skip_more_bounds(Cursor& cursor);
tokens::Result<Punctuated<TypeParamBound, '+'>> parse_bounds(Cursor& cursor);
// `for<'a, 'b>` (the cursor is at `for`).
tokens::Status skip_for_binder(Cursor& cursor);
tokens::Result<Generics> parse_generics(Cursor& cursor);
// Absent unless the next token is `where`. Stops before `{`, `;` or the end.
tokens::Result<tokens::Optional<WhereClause>> parse_where_clause(Cursor& cursor);

// --- expressions.cpp ---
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

// --- statements.cpp ---
// `{ statements }` (the cursor is at the group): `let`, items, expressions.
tokens::Status skip_block(Cursor& cursor);

// --- patterns.cpp ---
// Whether a pattern may be alternatives `A | B` at its top level: in `match`
// arms, `if let` and `for`, not in `let` statements or closure parameters.
enum class TopAlternatives { Allowed, Forbidden };
tokens::Status skip_pattern(Cursor& cursor, TopAlternatives top);

// --- attributes.cpp ---
tokens::Result<Attribute> parse_attribute(Cursor& cursor);
tokens::Result<tokens::List<Attribute>> parse_outer_attributes(Cursor& cursor);
// The same two, filling an attribute or appending to a list in place; on an
// error the attribute or the list's last element is partly filled.
tokens::Status parse_attribute_into(Cursor& cursor, Attribute& attr);
tokens::Status parse_outer_attributes_into(Cursor& cursor, tokens::List<Attribute>& attrs);

// --- item.cpp ---
tokens::Result<Visibility> parse_visibility(Cursor& cursor);

// --- Printing, shared by the families ---
// Each attribute as written, in order.
void append_attributes(tokens::TokenStream& out, const tokens::List<Attribute>& attrs);
// The written punctuation, or one at the call site when the derive built the
// node without it.
inline tokens::Punct written_or(const tokens::Optional<tokens::Punct>& written, char ch) {
  return written ? *written : tokens::make_punct(ch);
}

}  // namespace vantrel::syntax
