// Generic parameters, bounds and where clauses, and how they print for an
// implementation.
#pragma once

#include "syntax/one_of.hpp"

#include "syntax/attributes.hpp"
#include "syntax/cursor.hpp"
#include "syntax/punctuated.hpp"
#include "syntax/types.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/optional.hpp"
#include "tokens/token.hpp"

namespace vantrel::syntax {

// `'a`: an apostrophe (joint) and an identifier.
struct Lifetime {
  tokens::Punct apostrophe;
  tokens::Ident ident;

  // A lifetime named `name` (apostrophe included, as in "'vantrel").
  static Lifetime make(std::string_view name, tokens::Span span = tokens::Span::call_site());
  tokens::Text text() const;  // "'a"
  tokens::TokenStream to_tokens() const;
};

struct LifetimeParam {
  tokens::List<Attribute> attrs;
  Lifetime lifetime;
  tokens::Optional<tokens::Punct> colon;
  Punctuated<Lifetime, '+'> bounds;
};

// One bound of a type parameter, kept as its tokens: a trait bound (with
// `?`, `for<...>`, parentheses) or a lifetime.
struct TypeParamBound {
  tokens::TokenStream tokens;
};

struct TypeParam {
  tokens::List<Attribute> attrs;
  tokens::Ident name;
  tokens::Optional<tokens::Punct> colon;
  Punctuated<TypeParamBound, '+'> bounds;
  tokens::Optional<tokens::Punct> eq;
  tokens::Optional<tokens::TokenStream> default_type;
};

struct ConstParam {
  tokens::List<Attribute> attrs;
  tokens::Ident const_keyword;
  tokens::Ident name;
  tokens::Punct colon;
  tokens::TokenStream type;
  tokens::Optional<tokens::Punct> eq;
  tokens::Optional<tokens::TokenStream> default_value;
};

using GenericParam = OneOf<LifetimeParam, TypeParam, ConstParam>;

// A where-clause predicate, kept as its tokens (`T: Clone`, `'a: 'b`,
// `for<'a> F: Fn(&'a u8)`).
struct WherePredicate {
  tokens::TokenStream tokens;
};

struct WhereClause {
  tokens::Ident where_keyword;
  Punctuated<WherePredicate, ','> predicates;
};

struct Generics {
  tokens::Optional<tokens::Punct> lt;  // `<`, absent when none was written
  Punctuated<GenericParam, ','> params;
  tokens::Optional<tokens::Punct> gt;  // `>`
  tokens::Optional<WhereClause> where_clause;
};

// Printing a node back: its tokens as written (with their spans); tokens
// that the derive added carry the call site.
tokens::TokenStream to_tokens(const LifetimeParam& param);
tokens::TokenStream to_tokens(const TypeParam& param);
tokens::TokenStream to_tokens(const ConstParam& param);
tokens::TokenStream to_tokens(const GenericParam& param);
tokens::TokenStream to_tokens(const WhereClause& clause);
// `<...>` with the parameters as written, then nothing of the where clause.
tokens::TokenStream to_tokens(const Generics& generics);

// The three pieces of generics split for an implementation:
// `impl<'a, T: Bound, const N: usize>` (lifetimes first, defaults left out),
// `Type<'a, T, N>`, and the where clause as written (nothing when absent or
// without predicates). Punctuation taken from the definition is joint only
// where it still precedes punctuation, so that the fragments print and lex
// back unchanged wherever a name or a group follows them.
tokens::TokenStream impl_generics_tokens(const Generics& generics);
tokens::TokenStream type_generics_tokens(const Generics& generics);
tokens::TokenStream where_clause_tokens(const Generics& generics);

// A comma-separated list of type parameters (`T: Clone + 'a, U = u8`), as in
// the string of `bound = "..."`; a trailing comma and an empty stream are
// allowed.
tokens::Result<Punctuated<TypeParam, ','>> parse_type_param_list(const tokens::TokenStream& stream,
                                                                 Edition edition = Edition::Rust2015);

// A single trait bound such as `vantrel::Vantrel<'vantrel>`.
tokens::Result<TypeParamBound> parse_type_param_bound(const tokens::TokenStream& stream);

// --- Rules at a cursor ---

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

}  // namespace vantrel::syntax
