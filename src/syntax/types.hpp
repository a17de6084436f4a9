// Types: the node, its parser, and the rules at a cursor that the other
// families call. Rules named `skip_*` check a construct and step over it;
// the caller keeps its tokens.
#pragma once

#include <cstddef>

#include "syntax/cursor.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel::syntax {

// A type, kept as its tokens after the parser checked them against the
// type grammar.
struct Type {
  tokens::TokenStream tokens;
};

// Checks that the whole stream is one type.
tokens::Result<Type> parse_type(const tokens::TokenStream& stream);

// Can a type of these tokens not stand before `as` in a qualified path
// (`<T as Trait>`) without parentheses? Bounds ending in `+` (`T +`,
// `'a +`), `impl` or `dyn` without bounds, and `impl 'a` cannot.
bool needs_parentheses_before_as(const tokens::TokenStream& type);

// Whether a type may be followed by `+` and more bounds here. Rust forbids it
// after `&`, `*const`, `->` and `as`, where `+` would be ambiguous.
enum class Plus { Allowed, Forbidden };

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

}  // namespace vantrel::syntax
