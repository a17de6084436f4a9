// The type grammar, and the paths and generic arguments that types share with
// bounds and expressions. A type is checked here and kept as its tokens.
//
// Generic argument lists are not groups: `<` and `>` are single punctuation
// tokens, so `Vec<Vec<u8>>` closes with two `>` tokens, one per list, and in
// `T: Into<u8>= u8` the `>` closes the list and the `=` begins the default,
// as the compiler splits `>>` and `>=` there.

#include "syntax/types.hpp"

#include "syntax/attributes.hpp"
#include "syntax/expressions.hpp"
#include "syntax/generics.hpp"
#include "tokens/literal.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Status;
using tokens::success;

namespace {

bool at_segment(const Cursor& cursor, std::size_t ahead = 0) {
  const tokens::Ident* ident = cursor.ident(ahead);
  return ident != nullptr && (ident->is_raw() || is_path_segment(ident->text, cursor.edition()));
}

// `safe` before `fn` or `extern`: the qualifier of a function pointer type,
// an identifier anywhere else.
bool at_safe_qualifier(const Cursor& cursor) {
  return cursor.is_ident("safe") && (cursor.is_ident("fn", 1) || cursor.is_ident("extern", 1));
}

// `unsafe<'a, T> Type`: an unsafe binder type.
bool at_unsafe_binder(const Cursor& cursor) { return cursor.is_ident("unsafe") && cursor.is_punct('<', 1); }

// `fn`, `unsafe fn`, `safe fn`, `extern "C" fn`: the start of a function
// pointer type once any `for<...>` is behind.
bool at_fn_pointer(const Cursor& cursor) {
  return cursor.is_ident("fn") || (cursor.is_ident("unsafe") && !at_unsafe_binder(cursor)) ||
         cursor.is_ident("extern") || at_safe_qualifier(cursor);
}

// `...`: the variadic parameter of a foreign function pointer.
bool at_variadic(const Cursor& cursor) {
  return cursor.is_joint_punct('.') && cursor.is_joint_punct('.', 1) && cursor.is_punct('.', 2);
}

// Types separated by commas up to the end of a group, a trailing comma
// allowed: the inputs of `Fn(A, B)`.
Status skip_type_list(Cursor& cursor, const char* expected) {
  while (!cursor.at_end()) {
    VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
    if (cursor.at_end()) break;
    if (!cursor.is_punct(',')) return cursor.error(expected);
    cursor.skip(1);
  }
  return success();
}

// What may follow one segment of a type path: `<...>`, `::<...>`, or the
// parenthesized inputs and output of the `Fn` traits.
Status skip_segment_arguments(Cursor& cursor) {
  // `<=` and `<<=` are operators, as in `x as u8 <= 9`, never generic
  // arguments.
  const bool comparison = cursor.is_joint_punct('<') && cursor.is_punct('=', 1);
  const bool shift_assign = cursor.is_joint_punct('<') && cursor.is_joint_punct('<', 1) && cursor.is_punct('=', 2);
  if (cursor.is_punct('<') && !comparison && !shift_assign) {
    return skip_generic_args(cursor);
  }
  if (cursor.is_path_sep() && cursor.is_punct('<', 2)) {
    cursor.skip(2);
    return skip_generic_args(cursor);
  }
  // `Fn(A) -> B`, also written `Fn::(A) -> B`.
  const std::size_t separator = cursor.is_path_sep() && cursor.is_group(Delimiter::Parenthesis, 2) ? 2 : 0;
  if (const tokens::Group* inputs = cursor.group(separator);
      inputs != nullptr && inputs->delimiter == Delimiter::Parenthesis) {
    cursor.skip(separator);
    Cursor inner = cursor.enter(*inputs);
    cursor.skip(1);
    VANTREL_CHECK(skip_type_list(inner, "expected `,` or `)`"));
    if (cursor.is_arrow()) {
      cursor.skip(2);
      return skip_type(cursor, Plus::Forbidden);
    }
  }
  return success();
}

// `::segment` repeated, after a first segment (or a qualified self).
Status skip_remaining_segments(Cursor& cursor) {
  while (cursor.is_path_sep()) {
    cursor.skip(2);
    if (!at_segment(cursor)) return cursor.error("expected an identifier");
    cursor.skip(1);
    VANTREL_CHECK(skip_segment_arguments(cursor));
  }
  return success();
}

// In old editions a path followed by `+` is a trait object: `Box<Error + Send>`.
Status skip_trait_object_rest(Cursor& cursor, Plus plus) {
  if (plus == Plus::Allowed) return skip_more_bounds(cursor);
  return success();
}

}  // namespace

Status skip_abi(Cursor& cursor) {
  const std::string_view text = cursor.literal()->text;
  const tokens::Optional<tokens::LiteralKind> kind = tokens::classify_literal(text);
  if (kind != tokens::LiteralKind::Str && kind != tokens::LiteralKind::RawStr) {
    return cursor.error("non-string ABI literal");
  }
  if (text.back() != '"' && text.back() != '#') return cursor.error("suffixes on string literals are invalid");
  cursor.skip(1);
  return success();
}

std::size_t self_parameter_length(const Cursor& cursor) {
  std::size_t n = 0;
  if (cursor.is_punct('&') && !cursor.is_joint_punct('&')) {
    n = 1;
    n += cursor.lifetime_length(n);
    if (cursor.is_ident("mut", n)) ++n;
  } else if (cursor.is_ident("mut")) {
    n = 1;
  }
  if (!cursor.is_ident("self", n) || cursor.is_path_sep(n + 1)) return 0;
  return n + 1;
}

Status skip_self_parameter(Cursor& cursor, bool first) {
  if (!first) return cursor.error("unexpected `self` parameter in function");
  const bool by_reference = cursor.is_punct('&');
  cursor.skip(self_parameter_length(cursor));
  if (!cursor.is_colon()) return success();
  if (by_reference) return cursor.error("type not allowed for shorthand `self` parameter");
  cursor.skip(1);
  return skip_type(cursor, Plus::Allowed);
}

namespace {

// Is a parameter's name written here: `name:`, `_:`, `mut name:`,
// `&name:`, `&&name:`? The length of the name and its colon, or 0.
std::size_t parameter_name_length(const Cursor& cursor) {
  std::size_t n = 0;
  if (cursor.is_ident("mut")) {
    n = 1;
  } else if (cursor.is_punct('&')) {
    n = cursor.is_joint_punct('&') && cursor.is_punct('&', 1) ? 2 : 1;
  }
  if ((cursor.is_name(n) || cursor.is_ident("_", n)) && cursor.is_colon(n + 1)) return n + 2;
  return 0;
}

Status skip_fn_parameters(Cursor& cursor) {
  bool first = true;
  while (!cursor.at_end()) {
    VANTREL_CHECK(parse_outer_attributes(cursor));
    if (self_parameter_length(cursor) != 0) {
      VANTREL_CHECK(skip_self_parameter(cursor, first));
      first = false;
      if (cursor.at_end()) break;
      if (!cursor.is_punct(',')) return cursor.error("expected `,` or `)`");
      cursor.skip(1);
      continue;
    }
    first = false;
    if (cursor.is_ident("mut") && cursor.is_name(1) && !cursor.is_colon(2)) {
      cursor.skip(2);
      return cursor.error("expected `:`");  // `mut name` is a parameter's name, not a type
    }
    cursor.skip(parameter_name_length(cursor));
    if (at_variadic(cursor)) {
      cursor.skip(3);
    } else {
      VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
    }
    if (cursor.at_end()) break;
    if (!cursor.is_punct(',')) return cursor.error("expected `,` or `)`");
    cursor.skip(1);
  }
  return success();
}

// `unsafe extern "C" fn(name: A, ...) -> R`, after any `for<...>`; `safe`
// in place of `unsafe`.
Status skip_fn_pointer(Cursor& cursor) {
  if (cursor.is_ident("unsafe") || cursor.is_ident("safe")) cursor.skip(1);
  if (cursor.is_ident("extern")) {
    cursor.skip(1);
    if (cursor.literal() != nullptr) VANTREL_CHECK(skip_abi(cursor));
  }
  if (!cursor.is_ident("fn")) return cursor.error("expected `fn`");
  cursor.skip(1);
  const tokens::Group* parameters = cursor.group();
  if (parameters == nullptr || parameters->delimiter != Delimiter::Parenthesis) {
    return cursor.error("expected `(`");
  }
  Cursor inner = cursor.enter(*parameters);
  cursor.skip(1);
  VANTREL_CHECK(skip_fn_parameters(inner));
  if (cursor.is_arrow()) {
    cursor.skip(2);
    return skip_type(cursor, Plus::Forbidden);
  }
  return success();
}

// Does a trait path begin here, as opposed to a type of another form? A
// `for<...>` binder counts when a trait follows it, not a function pointer.
bool is_bound_path_start(const Cursor& cursor) {
  if (cursor.is_ident("for")) {
    Cursor after = cursor;
    return skip_for_binder(after).ok() && !at_fn_pointer(after);
  }
  const tokens::Ident* ident = cursor.ident();
  return ident != nullptr && (ident->is_raw() || is_path_segment(ident->text, cursor.edition())) &&
         !cursor.is_ident("dyn") && !cursor.is_ident("impl");
}

// `()`, `(T,)`, `(A, B)`, or a parenthesized type `(dyn Trait + Send)`.
Status skip_parenthesized(Cursor& cursor, const tokens::Group& group, Plus plus) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  if (inner.at_end()) return success();
  // Only a bound in parentheses, such as `(Trait)` or `(?Sized)`, may be
  // followed by `+` and more bounds.
  const bool bound_like = inner.is_punct('?') || inner.is_path_sep() || is_bound_path_start(inner);
  VANTREL_CHECK(skip_type(inner, Plus::Allowed));
  if (inner.at_end()) {
    if (plus == Plus::Allowed && cursor.is_punct('+') && !bound_like) {
      return cursor.error("expected a path on the left-hand side of `+`");
    }
    return skip_trait_object_rest(cursor, plus);
  }
  while (!inner.at_end()) {
    if (!inner.is_punct(',')) return inner.error("expected `,` or `)`");
    inner.skip(1);
    if (inner.at_end()) break;
    VANTREL_CHECK(skip_type(inner, Plus::Allowed));
  }
  return success();
}

// `[T]` or `[T; N]`, the length being any constant expression.
Status skip_array_or_slice(Cursor& cursor, const tokens::Group& group) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  VANTREL_CHECK(skip_type(inner, Plus::Allowed));
  if (inner.at_end()) return success();
  if (!inner.is_punct(';')) return inner.error("expected `;` or `]`");
  inner.skip(1);
  if (inner.at_end()) return inner.error("expected an expression");
  VANTREL_CHECK(skip_expression(inner));
  if (!inner.at_end()) return inner.error("expected `]`");
  return success();
}

// A path type, a trait object written without `dyn`, or a macro invocation,
// from just after the first segment's identifier.
Status skip_path_type_rest(Cursor& cursor, Plus plus) {
  VANTREL_CHECK(skip_segment_arguments(cursor));
  VANTREL_CHECK(skip_remaining_segments(cursor));
  if (cursor.is_punct('!') && cursor.group(1) != nullptr) {
    cursor.skip(2);
    return success();
  }
  return skip_trait_object_rest(cursor, plus);
}

Status skip_punct_type(Cursor& cursor, char ch, Plus plus) {
  switch (ch) {
    case '!':  // the never type
      cursor.skip(1);
      return success();
    case '&':  // `&'a mut T`
      cursor.skip(1);
      if (cursor.is_keyword_lifetime()) return cursor.error("lifetimes cannot use keyword names");
      cursor.skip(cursor.lifetime_length());
      if (cursor.is_ident("mut")) cursor.skip(1);
      return skip_type(cursor, Plus::Forbidden);
    case '*':  // `*const T`, `*mut T`
      cursor.skip(1);
      if (!cursor.is_ident("const") && !cursor.is_ident("mut")) {
        return cursor.error("expected `const` or `mut`");
      }
      cursor.skip(1);
      return skip_type(cursor, Plus::Forbidden);
    case '<':  // `<T as Trait>::Assoc`
      VANTREL_CHECK(skip_qualified_self(cursor));
      if (!cursor.is_path_sep()) return cursor.error("expected `::`");
      VANTREL_CHECK(skip_remaining_segments(cursor));
      return skip_trait_object_rest(cursor, plus);
    case ':':
      if (cursor.is_path_sep()) {
        cursor.skip(2);
        if (!at_segment(cursor)) return cursor.error("expected an identifier");
        cursor.skip(1);
        return skip_path_type_rest(cursor, plus);
      }
      break;
    case '?':  // `?Sized + Trait`: a trait object of old editions
      return skip_bounds(cursor, plus);
    case '~':  // `~const Trait`, such a trait object with a modifier
      if (cursor.is_ident("const", 1)) return skip_bounds(cursor, plus);
      break;
    case '\'':  // `'a + Trait`
      if (cursor.is_keyword_lifetime()) return cursor.error("lifetimes cannot use keyword names");
      if (cursor.is_lifetime() && cursor.is_punct('+', 2) && plus == Plus::Allowed) {
        return skip_bounds(cursor, plus);
      }
      break;
    default:
      break;
  }
  return cursor.error("expected a type");
}

// The bounds after `impl` or `dyn` (the cursor is at the keyword). The
// compiler's parser takes the keyword without bounds (`impl`, `Box<dyn>`),
// refused only later, but not a `+` with nothing before it.
Status skip_impl_or_dyn_bounds(Cursor& cursor, Plus plus) {
  cursor.skip(1);
  if (can_begin_bound(cursor)) return skip_bounds(cursor, plus);
  if (plus == Plus::Allowed && cursor.is_punct('+')) {
    return cursor.error("expected a path on the left-hand side of `+`");
  }
  return success();
}

Status skip_ident_type(Cursor& cursor, const tokens::Ident& ident, Plus plus) {
  const std::string_view text = ident.text;
  if (text == "_") {
    cursor.skip(1);
    return success();
  }
  if (at_unsafe_binder(cursor)) {
    // `unsafe<'a> &'a T`; the compiler reads the type after the binder as
    // any type, `+` and bounds included, wherever the binder stands.
    cursor.skip(1);
    VANTREL_CHECK(parse_generics(cursor));
    return skip_type(cursor, Plus::Allowed);
  }
  if (text == "fn" || text == "unsafe" || text == "extern" || at_safe_qualifier(cursor)) {
    return skip_fn_pointer(cursor);
  }
  if (text == "for") {
    // `for<'a> fn(&'a u8)` or the trait object `for<'a> Fn(&'a u8)`.
    const std::size_t start = cursor.position();
    VANTREL_CHECK(skip_for_binder(cursor));
    if (at_fn_pointer(cursor)) return skip_fn_pointer(cursor);
    cursor.set_position(start);
    return skip_bounds(cursor, plus);
  }
  if (text == "impl") return skip_impl_or_dyn_bounds(cursor, plus);
  // `const Trait`, `async Fn()`: a trait object written without `dyn`, its
  // bound with a modifier.
  if ((text == "const" || text == "async") && !ident.is_raw() &&
      ((cursor.ident(1) != nullptr && !cursor.is_ident("fn", 1) && !cursor.is_ident("unsafe", 1) &&
        !cursor.is_ident("extern", 1)) ||
       cursor.is_path_sep(1))) {
    return skip_bounds(cursor, plus);
  }
  // `dyn` is a keyword from the 2018 edition; before it, `dyn::T` is a path.
  if (text == "dyn" && !cursor.is_path_sep(1) && !cursor.is_punct('<', 1)) {
    return skip_impl_or_dyn_bounds(cursor, plus);
  }
  // `dyn::T` and `dyn<T>` are paths in every edition.
  if (ident.is_raw() || is_path_segment(text, cursor.edition()) || text == "dyn") {
    cursor.skip(1);
    return skip_path_type_rest(cursor, plus);
  }
  return cursor.error("expected a type");
}

}  // namespace

Status skip_type(Cursor& cursor, Plus plus) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  const tokens::TokenTree* tree = cursor.peek();
  if (tree == nullptr) return cursor.error("expected a type");
  if (const tokens::Group* group = tree->group()) {
    switch (group->delimiter) {
      case Delimiter::Parenthesis:
        return skip_parenthesized(cursor, *group, plus);
      case Delimiter::Bracket:
        return skip_array_or_slice(cursor, *group);
      case Delimiter::None:  // a type passed through a `macro_rules!` fragment
        cursor.skip(1);
        return skip_trait_object_rest(cursor, plus);
      case Delimiter::Brace:
        break;
    }
    return cursor.error("expected a type");
  }
  if (const tokens::Punct* punct = tree->punct()) return skip_punct_type(cursor, punct->ch, plus);
  if (const tokens::Ident* ident = tree->ident()) return skip_ident_type(cursor, *ident, plus);
  return cursor.error("expected a type");
}

Status skip_type_path(Cursor& cursor) {
  if (cursor.is_path_sep()) cursor.skip(2);
  if (!at_segment(cursor)) return cursor.error("expected an identifier");
  cursor.skip(1);
  VANTREL_CHECK(skip_segment_arguments(cursor));
  return skip_remaining_segments(cursor);
}

namespace {

// One generic argument: a lifetime, a type, a const argument, or an
// associated item binding `Item = T` or constraint `Item: Bound` (either with
// arguments of its own: `Item<'a> = T`).
Status skip_generic_arg(Cursor& cursor) {
  if (cursor.is_lifetime()) {
    // `'a`, or a trait object whose bounds begin with a lifetime: `'a + Trait`.
    if (cursor.is_punct('+', cursor.lifetime_length())) return skip_bounds(cursor, Plus::Allowed);
    cursor.skip(cursor.lifetime_length());
    return success();
  }
  if (is_const_argument_start(cursor)) return skip_const_argument(cursor);
  // `const` here would begin a const parameter, which no argument is.
  if (cursor.is_ident("const")) return cursor.error("expected a type");
  if (!cursor.is_name() || at_safe_qualifier(cursor)) return skip_type(cursor, Plus::Allowed);
  const std::size_t start = cursor.position();
  cursor.skip(1);
  if (cursor.is_punct('<')) VANTREL_CHECK(skip_generic_args(cursor));
  // `Item(..): Bound` or `Item(): Bound`, bounding what a method returns.
  if (const tokens::Group* inputs = cursor.group();
      inputs != nullptr && inputs->delimiter == Delimiter::Parenthesis && cursor.is_colon(1) &&
      (inputs->stream().empty() ||
       (inputs->stream().size() == 2 && inputs->stream()[0].is_punct('.') && inputs->stream()[1].is_punct('.')))) {
    cursor.skip(1);
  }
  if (cursor.is_punct('=')) {
    cursor.skip(1);
    if (is_const_argument_start(cursor)) return skip_const_argument(cursor);
    return skip_type(cursor, Plus::Allowed);
  }
  if (cursor.is_colon()) {
    cursor.skip(1);
    if (!can_begin_bound(cursor)) return success();
    return skip_bounds(cursor, Plus::Allowed);
  }
  if (cursor.position() == start + 1) {
    if (cursor.stream()[start].is_ident("dyn")) {
      cursor.set_position(start);
      return skip_type(cursor, Plus::Allowed);
    }
    // The first segment of a type path, which goes on from here.
    return skip_path_type_rest(cursor, Plus::Allowed);
  }
  // `Name<...>` was the first segment of a type path; its arguments are read
  // once, and the path goes on from here.
  VANTREL_CHECK(skip_remaining_segments(cursor));
  return skip_trait_object_rest(cursor, Plus::Allowed);
}

}  // namespace

Status skip_generic_args(Cursor& cursor) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  cursor.skip(1);  // `<`
  while (true) {
    if (cursor.is_punct('>')) {
      cursor.skip(1);
      return success();
    }
    VANTREL_CHECK(skip_generic_arg(cursor));
    if (cursor.is_punct(',')) {
      cursor.skip(1);
    } else if (!cursor.is_punct('>')) {
      return cursor.error("expected `,` or `>`");
    }
  }
}

namespace {

bool is_impl_or_dyn(const tokens::TokenTree& tree) {
  const tokens::Ident* ident = tree.ident();
  return ident != nullptr && !ident->is_raw() && (ident->text == "impl" || ident->text == "dyn");
}

// The trees [first, last) of a type: see needs_parentheses_before_as.
bool ends_unfit_before_as(const tokens::TokenStream& type, std::size_t first, std::size_t last) {
  if (last == first) return false;
  const tokens::TokenTree& back = type[last - 1];
  if (back.is_punct('+') || is_impl_or_dyn(back)) return true;
  // `impl 'a`, the lifetime written out or passed through a fragment.
  if (last - first >= 3 && back.ident() != nullptr && type[last - 2].is_punct('\'') &&
      type[last - 3].is_ident("impl")) {
    return true;
  }
  const tokens::Group* fragment = back.group();
  return last - first >= 2 && fragment != nullptr && fragment->delimiter == Delimiter::None &&
         fragment->stream().size() == 2 && fragment->stream()[0].is_punct('\'') && type[last - 2].is_ident("impl");
}

}  // namespace

bool needs_parentheses_before_as(const tokens::TokenStream& type) {
  return ends_unfit_before_as(type, 0, type.size());
}

Status skip_qualified_self(Cursor& cursor) {
  cursor.skip(1);  // `<`
  const std::size_t start = cursor.position();
  VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  if (cursor.is_ident("as") && ends_unfit_before_as(cursor.stream(), start, cursor.position())) {
    return cursor.error("expected a bound, found `as`");
  }
  if (cursor.is_ident("as")) {
    cursor.skip(1);
    VANTREL_CHECK(skip_type_path(cursor));
    if (!cursor.is_punct('>')) return cursor.error("expected `>`");
  } else if (!cursor.is_punct('>')) {
    return cursor.error("expected `as` or `>`");
  }
  cursor.skip(1);
  return success();
}

Status skip_expression_path(Cursor& cursor) {
  if (cursor.is_path_sep()) cursor.skip(2);
  if (!at_segment(cursor)) return cursor.error("expected an identifier");
  cursor.skip(1);
  while (cursor.is_path_sep()) {
    if (cursor.is_punct('<', 2)) {
      cursor.skip(2);
      VANTREL_CHECK(skip_generic_args(cursor));
    } else if (at_segment(cursor, 2)) {
      cursor.skip(3);
    } else {
      cursor.skip(2);
      return cursor.error("expected an identifier or `<`");
    }
  }
  return success();
}

tokens::Result<Type> parse_type(const tokens::TokenStream& stream) {
  Cursor cursor = Cursor::over(stream);
  VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  if (!cursor.at_end()) return cursor.error("unexpected token after the type");
  return Type{stream};
}

}  // namespace vantrel::syntax
