// Generic parameters, bounds and where clauses: parsing, printing as
// written, and printing split for an implementation.

#include "syntax/generics.hpp"

#include "syntax/attributes.hpp"
#include "syntax/expressions.hpp"
#include "syntax/types.hpp"
#include "tokens/text.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Punct;
using tokens::Result;
using tokens::Status;
using tokens::success;
using tokens::TokenStream;

// --- Lifetimes -------------------------------------------------------------

Lifetime Lifetime::make(std::string_view name, tokens::Span span) {
  // The quote is optional in the argument: `'a` and `a` both give the ident `a`. At most one quote
  // is removed, and the empty test must come first because `front()` needs a character.
  if (!name.empty() && name.front() == '\'') name.remove_prefix(1);
  // The quote must be Joint to read as one lifetime together with the ident after it. Both tokens
  // get the same span.
  return Lifetime{tokens::make_punct('\'', tokens::Spacing::Joint, span),
                  tokens::make_ident(name, span)};
}

tokens::Text Lifetime::text() const { return tokens::Text(tokens::concat({"'", ident.text}).view()); }

TokenStream Lifetime::to_tokens() const {
  TokenStream out;
  out.reserve(2);
  out.push(apostrophe);
  out.push(ident);
  return out;
}

namespace {

// The lifetime at the cursor; one from a fragment is read as the lifetime
// inside it.
Lifetime take_lifetime(Cursor& cursor) {
  // The cursor must already stand on a lifetime, because the tokens below are dereferenced without
  // a test. A lifetime from a fragment is one step for the cursor, a plain one is two (quote and
  // ident), hence the different skips.
  if (const TokenStream* fragment = cursor.lifetime_fragment()) {
    cursor.skip(1);
    return Lifetime{*(*fragment)[0].punct(), *(*fragment)[1].ident()};
  }
  Lifetime lifetime{*cursor.punct(), *cursor.ident(1)};
  cursor.skip(2);
  return lifetime;
}

// `'a + 'b`, a trailing `+` allowed, possibly empty.
Punctuated<Lifetime, '+'> parse_lifetime_bounds(Cursor& cursor) {
  Punctuated<Lifetime, '+'> bounds;
  // For `'a + 'b +` this stores two pairs, each with its `+`, and stops at the token after the
  // last `+`. Without a lifetime at the start the list stays empty and the cursor does not move,
  // so this cannot fail.
  while (cursor.is_lifetime()) {
    bounds.pairs.push_back({take_lifetime(cursor), {}});
    if (!cursor.is_punct('+')) break;
    bounds.pairs.back().punct = *cursor.punct();
    cursor.skip(1);
  }
  return bounds;
}

// `[const]`: the bracketed constness modifier of a trait bound.
bool at_const_brackets(const Cursor& cursor) {
  const tokens::Group* group = cursor.group();
  // The size test guards the index and also keeps longer bracket groups from matching: `[const]`
  // passes, `[const N]` does not.
  return group != nullptr && group->delimiter == Delimiter::Bracket && group->stream().size() == 1 &&
         group->stream()[0].is_ident("const");
}

// A trait bound: `?Sized`, `for<'a> Fn(&'a u8) -> u8`, `~const Trait`,
// `async Fn()`, `!Send`, `use<'a, T>`, `::std::fmt::Debug`. A `for<...>`
// binder comes first, then the modifiers, then the polarity `?` or `!`.
Status skip_trait_bound(Cursor& cursor) {
  // Remembered until the polarity is read, since `for<'a> ?Trait` is an error while `for<'a>
  // !Trait` passes that test.
  const bool binder = cursor.is_ident("for") && cursor.is_punct('<', 1);
  if (binder) VANTREL_CHECK(skip_for_binder(cursor));
  bool modified = false;
  // Modifiers may repeat and come in any order. A bare `const` or `async` counts as one only when
  // an identifier or `::` follows. An identifier here includes `for`, so `async for<'a> Fn(&'a
  // u8)` takes `async` as a modifier and then reaches the error about the misplaced binder.
  while (true) {
    if (cursor.is_punct('~') && cursor.is_ident("const", 1)) {
      cursor.skip(2);
    } else if (at_const_brackets(cursor) ||
               ((cursor.is_ident("const") || cursor.is_ident("async")) &&
                (cursor.ident(1) != nullptr || cursor.is_path_sep(1)))) {
      cursor.skip(1);
    } else {
      break;
    }
    modified = true;
  }
  if (cursor.is_punct('?') || cursor.is_punct('!')) {
    if (binder && cursor.is_punct('?')) {
      return cursor.error("`for<...>` binder not allowed with `?` trait polarity modifier");
    }
    cursor.skip(1);
    modified = true;
  }
  // Polarity sets `modified` too, so `?for<'a> Trait` gets this message instead of the vaguer one
  // about an expected trait.
  if (modified && cursor.is_ident("for") && cursor.is_punct('<', 1)) {
    return cursor.error("`for<...>` binder should be placed before trait bound modifiers");
  }
  // Only the keyword is stepped over here, which leaves the cursor on the `<` that begins the
  // argument list.
  if (cursor.is_ident("use") && cursor.is_punct('<', 1)) {
    cursor.skip(1);
    return skip_generic_args(cursor);
  }
  const tokens::Ident* first = cursor.ident();
  // Tested before the path is parsed so that the error speaks of a bound and not of a type. A raw
  // identifier passes whatever its text; for a plain one the edition decides which words may be
  // path segments.
  if (!cursor.is_path_sep() &&
      !(first != nullptr && (first->is_raw() || is_path_segment(first->text, cursor.edition())))) {
    return cursor.error("expected a trait or a lifetime");
  }
  return skip_type_path(cursor);
}

}  // namespace

// --- Bounds ----------------------------------------------------------------

bool can_begin_bound(const Cursor& cursor) {
  // A lookahead that moves nothing and promises nothing: a lone `const` passes here and can still
  // fail in skip_bound. The bound loops stop quietly when this is false, so a form added to
  // skip_bound must be added here too, or a list would end before it.
  if (cursor.is_lifetime() || cursor.is_punct('?') || cursor.is_punct('~') || cursor.is_punct('!') ||
      cursor.is_path_sep() || cursor.is_group(Delimiter::Parenthesis) || cursor.is_group(Delimiter::None) ||
      at_const_brackets(cursor)) {
    return true;
  }
  const tokens::Ident* ident = cursor.ident();
  if (ident == nullptr) return false;
  return ident->is_raw() || is_path_segment(ident->text, cursor.edition()) || ident->text == "for" ||
         ident->text == "const" || ident->text == "async" || ident->text == "use";
}

// Every cycle of the grammar passes through a type, a generic argument
// list, a generic parameter list or an expression, which count the nesting;
// a bound needs no count of its own.
Status skip_bound(Cursor& cursor) {
  // A lifetime, or a bound passed through a `macro_rules!` fragment.
  if (cursor.is_lifetime() || cursor.is_group(Delimiter::None)) {
    // A lifetime may span one or two steps, depending on whether it came from a fragment, so its
    // length is asked of the cursor. The other case is a single group.
    cursor.skip(cursor.is_lifetime() ? cursor.lifetime_length() : 1);
    return success();
  }
  if (const tokens::Group* group = cursor.group();
      group != nullptr && group->delimiter == Delimiter::Parenthesis) {
    // `(?Sized)`, `(for<'a> Fn(&'a u8))`
    Cursor inner = cursor.enter(*group);
    cursor.skip(1);
    // The parentheses hold exactly one trait bound. It is checked with skip_trait_bound and not
    // skip_bound, so a second pair of parentheses inside is refused, and `(A + B)` fails below at
    // the `+`.
    VANTREL_CHECK(skip_trait_bound(inner));
    if (!inner.at_end()) return inner.error("expected `)`");
    return success();
  }
  return skip_trait_bound(cursor);
}

Status skip_more_bounds(Cursor& cursor) {
  // Starts after a first bound that the caller has already stepped over. In `A + B + >` the last
  // `+` is consumed and the loop ends at `>`, which makes a trailing `+` legal.
  while (cursor.is_punct('+')) {
    cursor.skip(1);
    if (!can_begin_bound(cursor)) break;
    VANTREL_CHECK(skip_bound(cursor));
  }
  return success();
}

Status skip_bounds(Cursor& cursor, Plus plus) {
  // At least one bound is required here, unlike in parse_bounds, where an empty list is fine. When
  // `plus` is not Allowed, a following `+` stays at the cursor for the caller.
  VANTREL_CHECK(skip_bound(cursor));
  if (plus == Plus::Allowed) return skip_more_bounds(cursor);
  return success();
}

Result<Punctuated<TypeParamBound, '+'>> parse_bounds(Cursor& cursor) {
  Punctuated<TypeParamBound, '+'> bounds;
  // Nothing that can begin a bound gives an empty list and success, which is how `T:` is accepted.
  while (can_begin_bound(cursor)) {
    const std::size_t start = cursor.position();
    VANTREL_CHECK(skip_bound(cursor));
    // The slice is taken before the `+` is consumed, so the separator lands in `punct` and not in
    // the bound. `Clone + 'a` becomes the pairs (`Clone`, `+`) and (`'a`, none).
    bounds.pairs.push_back({TypeParamBound{cursor.since(start)}, {}});
    if (!cursor.is_punct('+')) break;
    bounds.pairs.back().punct = *cursor.punct();
    cursor.skip(1);
  }
  return bounds;
}

Status skip_for_binder(Cursor& cursor) {
  cursor.skip(1);  // `for`
  // The test is needed because parse_generics takes a missing `<` as an empty list and succeeds.
  // The parsed parameters are dropped; only the cursor's move and the error matter. The first
  // token is skipped unchecked, so callers must stand on `for`.
  if (!cursor.is_punct('<')) return cursor.error("expected `<`");
  VANTREL_CHECK(parse_generics(cursor));
  return success();
}

// --- Generic parameters ----------------------------------------------------

namespace {

// `T`, `T: Bound + 'a`, `T: Bound = Default`, after the attributes.
Result<TypeParam> parse_type_param(Cursor& cursor, tokens::List<Attribute> attrs) {
  TypeParam param;
  param.attrs = std::move(attrs);
  // The caller has checked that a name is here; the pointer is not tested again.
  param.name = *cursor.ident();
  cursor.skip(1);
  if (cursor.is_colon()) {
    // The colon is recorded even when no bound follows, so that `T:` can be printed as it was
    // written.
    param.colon = *cursor.punct();
    cursor.skip(1);
    VANTREL_TRY(param.bounds, parse_bounds(cursor));
  }
  if (cursor.is_punct('=')) {
    param.eq = *cursor.punct();
    cursor.skip(1);
    const std::size_t start = cursor.position();
    VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
    param.default_type = cursor.since(start);
  }
  return param;
}

// `const N: usize = 4`, after the attributes.
Result<ConstParam> parse_const_param(Cursor& cursor, tokens::List<Attribute> attrs) {
  ConstParam param;
  param.attrs = std::move(attrs);
  param.const_keyword = *cursor.ident();
  cursor.skip(1);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  param.name = *cursor.ident();
  cursor.skip(1);
  if (!cursor.is_colon()) return cursor.error("expected `:`");
  param.colon = *cursor.punct();
  cursor.skip(1);
  std::size_t start = cursor.position();
  VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  param.type = cursor.since(start);
  if (cursor.is_punct('=')) {
    param.eq = *cursor.punct();
    cursor.skip(1);
    start = cursor.position();
    // A const argument and not a whole expression: in `<const N: usize = 4>` the `>` must close
    // the list, where an expression could read it as a comparison.
    VANTREL_CHECK(skip_const_argument(cursor));
    param.default_value = cursor.since(start);
  }
  return param;
}

Result<GenericParam> parse_generic_param(Cursor& cursor) {
  VANTREL_TRY(tokens::List<Attribute> attrs, parse_outer_attributes(cursor));
  // Tested before the plain lifetime case so that a keyword name gets its own message.
  if (cursor.is_keyword_lifetime()) return cursor.error("lifetimes cannot use keyword names");
  if (cursor.is_lifetime()) {
    LifetimeParam param;
    param.attrs = std::move(attrs);
    param.lifetime = take_lifetime(cursor);
    if (cursor.is_colon()) {
      param.colon = *cursor.punct();
      cursor.skip(1);
      param.bounds = parse_lifetime_bounds(cursor);
    }
    return GenericParam(std::move(param));
  }
  // `const` is tried before the name case. Each branch returns, so `attrs` is moved into one
  // parameter at most.
  if (cursor.is_ident("const")) {
    VANTREL_TRY(ConstParam param, parse_const_param(cursor, std::move(attrs)));
    return GenericParam(std::move(param));
  }
  if (cursor.is_name()) {
    VANTREL_TRY(TypeParam param, parse_type_param(cursor, std::move(attrs)));
    return GenericParam(std::move(param));
  }
  return cursor.error("expected a lifetime, type or const parameter");
}

// One where-clause predicate: `'a: 'b + 'c`, `for<'a> T: Trait<'a>`,
// `Vec<T>: Clone`, `T:` (no bounds), the equality `T = U` (or `T == U`),
// each with outer attributes before it (`#[cfg(a)] T: Copy`).
Status skip_where_predicate(Cursor& cursor) {
  // The attribute list is dropped, but its tokens are not lost: parse_where_clause notes the
  // position before this call and slices the whole predicate from there.
  VANTREL_CHECK(parse_outer_attributes(cursor));
  if (cursor.is_lifetime()) {
    cursor.skip(cursor.lifetime_length());
    if (!cursor.is_colon()) return cursor.error("expected `:`");
    cursor.skip(1);
    parse_lifetime_bounds(cursor);
    return success();
  }
  if (cursor.is_ident("for") && cursor.is_punct('<', 1)) VANTREL_CHECK(skip_for_binder(cursor));
  VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  if (cursor.is_punct('=')) {
    // `==` is taken as one operator only if its first `=` is joint. For `= =` one token is skipped
    // and the second is left for skip_type to meet.
    cursor.skip(cursor.is_joint_punct('=') && cursor.is_punct('=', 1) ? 2 : 1);
    return skip_type(cursor, Plus::Allowed);
  }
  if (!cursor.is_colon()) return cursor.error("expected `:`");
  cursor.skip(1);
  VANTREL_CHECK(parse_bounds(cursor));
  return success();
}

}  // namespace

Result<Generics> parse_generics(Cursor& cursor) {
  Generics generics;
  // No list is a success, with `lt` and `gt` unset and the cursor unmoved. An explicit `<>` sets
  // both and leaves `params` empty, which is how to_tokens tells the two apart.
  if (!cursor.is_punct('<')) return generics;
  // A bound may hold `for<...>`, which comes back here through skip_for_binder, so the guard has
  // to be held while the parameters are parsed. Taken after the early return, it does not count
  // absent lists.
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  generics.lt = *cursor.punct();
  cursor.skip(1);
  // The end of the input needs no test here: parse_generic_param finds no parameter there and
  // returns an error. The order of kinds is not checked, so `<T, 'a>` is accepted and
  // lifetimes_first reorders it when printing.
  while (!cursor.is_punct('>')) {
    VANTREL_TRY(GenericParam param, parse_generic_param(cursor));
    generics.params.pairs.push_back({std::move(param), {}});
    if (cursor.is_punct(',')) {
      generics.params.pairs.back().punct = *cursor.punct();
      cursor.skip(1);
    } else if (!cursor.is_punct('>')) {
      return cursor.error("expected `,` or `>`");
    }
  }
  generics.gt = *cursor.punct();
  cursor.skip(1);
  return generics;
}

Result<tokens::Optional<WhereClause>> parse_where_clause(Cursor& cursor) {
  // No `where` gives an empty optional, while a bare `where` gives a clause without predicates.
  // where_clause_tokens prints nothing for either.
  if (!cursor.is_ident("where")) return tokens::Optional<WhereClause>();
  WhereClause clause;
  clause.where_keyword = *cursor.ident();
  cursor.skip(1);
  while (!cursor.at_end() && !cursor.is_group(Delimiter::Brace) && !cursor.is_punct(';')) {
    const std::size_t start = cursor.position();
    VANTREL_CHECK(skip_where_predicate(cursor));
    clause.predicates.pairs.push_back({WherePredicate{cursor.since(start)}, {}});
    // Without a comma the clause ends here, and whatever follows the predicate is left for the
    // caller to judge.
    if (!cursor.is_punct(',')) break;
    clause.predicates.pairs.back().punct = *cursor.punct();
    cursor.skip(1);
  }
  return tokens::Optional<WhereClause>(std::move(clause));
}

Result<Punctuated<TypeParam, ','>> parse_type_param_list(const TokenStream& stream, Edition edition) {
  Cursor cursor = Cursor::over(stream, edition);
  Punctuated<TypeParam, ','> params;
  // The parameters must fill the whole stream, since no `>` ends them. An empty stream gives an
  // empty list, and a trailing comma is accepted.
  while (!cursor.at_end()) {
    VANTREL_TRY(tokens::List<Attribute> attrs, parse_outer_attributes(cursor));
    if (cursor.is_lifetime()) return cursor.error("expected a type parameter, found a lifetime");
    if (cursor.is_ident("const")) {
      return cursor.error("expected a type parameter, found a const parameter");
    }
    if (!cursor.is_name()) return cursor.error("expected a type parameter");
    VANTREL_TRY(TypeParam param, parse_type_param(cursor, std::move(attrs)));
    // Both flags are read before `param` is moved into the list, because the error messages below
    // still need them.
    const bool has_bounds = param.colon.has_value();
    const bool has_default = param.default_type.has_value();
    params.pairs.push_back({std::move(param), {}});
    if (cursor.at_end()) break;
    if (!cursor.is_punct(',')) {
      // The message names what could still have continued the parameter: after `T = u8` only a
      // comma, after `T: Copy` also `+` or `=`, after a bare `T` also `:`.
      if (has_default) return cursor.error("expected `,`");
      if (has_bounds) return cursor.error("expected `+`, `=` or `,`");
      return cursor.error("expected `:`, `=` or `,`");
    }
    params.pairs.back().punct = *cursor.punct();
    cursor.skip(1);
  }
  return params;
}

Result<TypeParamBound> parse_type_param_bound(const TokenStream& stream) {
  Cursor cursor = Cursor::over(stream);
  if (cursor.at_end()) return cursor.error("expected a trait or a lifetime");
  VANTREL_CHECK(skip_bound(cursor));
  // Exactly one bound is allowed, so `Copy + Clone` fails here at the `+`. On success the stream
  // is returned whole, since the parse served only to check it.
  if (!cursor.at_end()) return cursor.error("unexpected token after the bound");
  return TypeParamBound{stream};
}

// --- Printing --------------------------------------------------------------

namespace {

template <class T, char Separator, class Print>
void append_punctuated(TokenStream& out, const Punctuated<T, Separator>& list, Print print) {
  for (const auto& pair : list.pairs) {
    print(out, pair.value);
    // Only stored separators are printed: a trailing one survives and a missing one is not added.
    // Code that builds a list by hand must set `punct` between its values.
    if (pair.punct) out.push(*pair.punct);
  }
}

void append_lifetime(TokenStream& out, const Lifetime& lifetime) {
  out.push(lifetime.apostrophe);
  out.push(lifetime.ident);
}

void append_stream(TokenStream& out, const TokenStream& stream) { out.append(stream); }

void append_bound(TokenStream& out, const TypeParamBound& bound) { out.append(bound.tokens); }

// Attributes, the lifetime and its bounds; `:` is left out when there are no
// bounds unless it was written.
void append_lifetime_param(TokenStream& out, const LifetimeParam& param, bool keep_bare_colon) {
  append_attributes(out, param.attrs);
  append_lifetime(out, param.lifetime);
  // `'a:` keeps its colon when printed as written and loses it in an implementation. A parameter
  // that was given bounds without a recorded colon gets a fresh one.
  if (!param.bounds.empty() || (keep_bare_colon && param.colon)) {
    out.push(written_or(param.colon, ':'));
    append_punctuated(out, param.bounds, append_lifetime);
  }
}

void append_type_param(TokenStream& out, const TypeParam& param, bool with_default) {
  append_attributes(out, param.attrs);
  out.push(param.name);
  // `with_default` also decides about a colon without bounds: `T: = u8` prints in full when it is
  // true and as plain `T` when it is false.
  if (!param.bounds.empty() || (with_default && param.colon)) {
    out.push(written_or(param.colon, ':'));
    append_punctuated(out, param.bounds, append_bound);
  }
  if (with_default && param.default_type) {
    out.push(written_or(param.eq, '='));
    out.append(*param.default_type);
  }
}

void append_const_param(TokenStream& out, const ConstParam& param, bool with_default) {
  append_attributes(out, param.attrs);
  out.push(param.const_keyword);
  out.push(param.name);
  out.push(param.colon);
  out.append(param.type);
  // Only the default is optional. The colon and type are part of every const parameter, so `const
  // N: usize = 4` still prints as `const N: usize` without it.
  if (with_default && param.default_value) {
    out.push(written_or(param.eq, '='));
    out.append(*param.default_value);
  }
}

bool is_lifetime_param(const GenericParam& param) {
  return param.is<LifetimeParam>();
}

}  // namespace

TokenStream to_tokens(const LifetimeParam& param) {
  TokenStream out;
  append_lifetime_param(out, param, true);
  return out;
}

TokenStream to_tokens(const TypeParam& param) {
  TokenStream out;
  append_type_param(out, param, true);
  return out;
}

TokenStream to_tokens(const ConstParam& param) {
  TokenStream out;
  append_const_param(out, param, true);
  return out;
}

TokenStream to_tokens(const GenericParam& param) {
  if (const auto* lifetime = param.get_if<LifetimeParam>()) return to_tokens(*lifetime);
  if (const auto* type = param.get_if<TypeParam>()) return to_tokens(*type);
  return to_tokens(param.get<ConstParam>());
}

TokenStream to_tokens(const WhereClause& clause) {
  TokenStream out;
  // The keyword is printed even when there are no predicates; where_clause_tokens filters that
  // case out before calling this.
  out.push(clause.where_keyword);
  append_punctuated(out, clause.predicates,
                    [](TokenStream& o, const WherePredicate& p) { append_stream(o, p.tokens); });
  return out;
}

TokenStream to_tokens(const Generics& generics) {
  TokenStream out;
  if (generics.params.empty() && !generics.lt) return out;
  out.push(written_or(generics.lt, '<'));
  append_punctuated(out, generics.params,
                    [](TokenStream& o, const GenericParam& p) { o.append(to_tokens(p)); });
  out.push(written_or(generics.gt, '>'));
  return out;
}

namespace {

// The punctuation these fragments reuse from the definition was spaced for
// its old neighbours: a `<` joined to the `>` of `S<>`, a `,` to the `;`
// after a where clause. A joint one that no longer precedes punctuation
// becomes alone, as the lexer would read it in its new place (a fragment is
// always followed by a name or a group; the `'` of a lifetime is no
// punctuation to the lexer). The `'` itself stays joint.
void respace_reused_punct(TokenStream& fragment) {
  const tokens::MutableTrees trees = fragment.mutable_trees();
  for (std::size_t i = 0; i < trees.size(); ++i) {
    tokens::Punct* p = trees[i].punct();
    if (p == nullptr || p->spacing != tokens::Spacing::Joint || p->ch == '\'') continue;
    // The last tree has no neighbour and is treated like one followed by a name or group. If `S<>`
    // gains a parameter `T`, its joint `<` now precedes a name and becomes Alone; a joint punct
    // before another punct, other than `'`, is left as it is.
    const tokens::Punct* next = i + 1 < trees.size() ? trees[i + 1].punct() : nullptr;
    if (next == nullptr || next->ch == '\'') p->spacing = tokens::Spacing::Alone;
  }
}

}  // namespace

// `<`, the lifetime parameters first, each followed by its own separator;
// then the type and const parameters, with a call-site `,` wherever the pair
// printed before them had no separator of its own; `>`. `print` writes one
// parameter.
TokenStream lifetimes_first(const Generics& generics, void (*print)(TokenStream&, const GenericParam&)) {
  TokenStream out;
  if (generics.params.empty()) return out;
  out.reserve(2 + 4 * generics.params.size());  // most parameters print in a few tokens
  out.push(written_or(generics.lt, '<'));
  // True while the next parameter can be printed without a comma in front: nothing has been
  // printed yet, or the last pair brought its own. Both loops share it, so the second knows how
  // the lifetimes ended.
  bool trailing_or_empty = true;
  // No comma is added between lifetimes, because in a parsed list only the final pair can lack a
  // separator.
  for (const auto& pair : generics.params.pairs) {
    if (!is_lifetime_param(pair.value)) continue;
    print(out, pair.value);
    if (pair.punct) out.push(*pair.punct);
    trailing_or_empty = pair.punct.has_value();
  }
  for (const auto& pair : generics.params.pairs) {
    if (is_lifetime_param(pair.value)) continue;
    // With `<T, 'a>`, the first loop prints `'a` without a separator, so the flag is false. The
    // comma is added here, then `T` follows with its own comma, giving `<'a, T,>`.
    if (!trailing_or_empty) out.push(tokens::make_punct(','));
    print(out, pair.value);
    if (pair.punct) out.push(*pair.punct);
    trailing_or_empty = pair.punct.has_value();
  }
  out.push(written_or(generics.gt, '>'));
  // Has to run after the `>` is in place, since the spacing of each token depends on the one that
  // follows it.
  respace_reused_punct(out);
  return out;
}

// Parameters as declared, without defaults.
TokenStream impl_generics_tokens(const Generics& generics) {
  // The false arguments drop defaults and colons without bounds, while attributes and bounds stay:
  // `<'a: 'b, T: Copy = u8, const N: usize = 4>` becomes `<'a: 'b, T: Copy, const N: usize>`. The
  // lambda must not capture, as it is passed as a plain function pointer.
  return lifetimes_first(generics, [](TokenStream& out, const GenericParam& param) {
    if (const auto* lifetime = param.get_if<LifetimeParam>()) {
      append_lifetime_param(out, *lifetime, false);
    } else if (const auto* type = param.get_if<TypeParam>()) {
      append_type_param(out, *type, false);
    } else {
      append_const_param(out, param.get<ConstParam>(), false);
    }
  });
}

// Lifetimes and names only.
TokenStream type_generics_tokens(const Generics& generics) {
  // Attributes, bounds, const types and defaults are all left out: `<'a: 'b, T: Copy = u8, const
  // N: usize = 4>` becomes `<'a, T, N>`. It shares the ordering of impl_generics_tokens, so the
  // arguments line up with the parameters declared there.
  return lifetimes_first(generics, [](TokenStream& out, const GenericParam& param) {
    if (const auto* lifetime = param.get_if<LifetimeParam>()) {
      append_lifetime(out, lifetime->lifetime);
    } else if (const auto* type = param.get_if<TypeParam>()) {
      out.push(type->name);
    } else {
      out.push(param.get<ConstParam>().name);
    }
  });
}

TokenStream where_clause_tokens(const Generics& generics) {
  if (!generics.where_clause || generics.where_clause->predicates.empty()) return TokenStream();
  TokenStream out = to_tokens(*generics.where_clause);
  // A trailing comma that was written directly before `;` is still joint here; as the last token
  // it becomes Alone.
  respace_reused_punct(out);
  return out;
}

}  // namespace vantrel::syntax
