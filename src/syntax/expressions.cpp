// The expression grammar, as the compiler parses the expressions that a type
// definition holds: discriminants, array lengths, const arguments and the
// values of meta items. An expression is checked here and kept as its
// tokens; it ends before the first token that cannot continue it, which the
// caller then judges (`,`, `]`, the end).
//
// Operators are single punctuation tokens; those of two or three characters
// (`&&`, `..=`, `<<=`) are read from joint tokens, as the compiler glues them.

#include "syntax/expressions.hpp"

#include <array>
#include <string_view>

#include "syntax/attributes.hpp"
#include "syntax/generics.hpp"
#include "syntax/patterns.hpp"
#include "syntax/statements.hpp"
#include "syntax/types.hpp"
#include "tokens/literal.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Status;
using tokens::success;

namespace {

// What an expression may not hold at its own level: a struct literal where a
// `{` opens the block of an `if`, `while`, `for` or `match`.
struct Restrictions {
  bool no_struct = false;
};

// The type after `as`. A `<` after its path opens generic arguments, never
// a comparison, which the error says when they do not parse.
Status skip_cast_type(Cursor& cursor) {
  const std::size_t start = cursor.position();
  const bool bounds = cursor.is_ident("dyn") || cursor.is_ident("impl");
  Status type = skip_type(cursor, Plus::Forbidden);
  if (type.ok()) {
    // `x as dyn A + B` could add to the cast or to the type's bounds.
    if (bounds && cursor.is_punct('+')) return cursor.error("ambiguous `+` in a type");
    return type;
  }
  for (std::size_t i = start; i < cursor.position(); ++i) {
    if (cursor.stream()[i].is_punct('<') && i > start) {
      return tokens::Diagnostic::at(cursor.stream()[i].span(),
                                    "`<` after a cast's type begins generic arguments, not a comparison");
    }
  }
  return type;
}

// Binding strength of the binary operators, loosest first.
enum class Precedence : int {
  Lowest = 0,
  Assign,   // `=` `+=` ... (right-associative)
  Range,    // `..` `..=` (not associative)
  LazyOr,   // `||`
  LazyAnd,  // `&&`
  Compare,  // `==` `!=` `<` `>` `<=` `>=` (not associative)
  BitOr,    // `|`
  BitXor,   // `^`
  BitAnd,   // `&`
  Shift,    // `<<` `>>`
  Sum,      // `+` `-`
  Product,  // `*` `/` `%`
  Cast,     // `as`
};

constexpr Precedence next_tighter(Precedence p) { return static_cast<Precedence>(static_cast<int>(p) + 1); }

struct BinaryOperator {
  Precedence precedence;
  std::size_t length;  // punctuation tokens, 0 for `as`
};

// Is `text` glued at the cursor: each character but the last a joint
// punctuation token, the last one any punctuation token?
bool glued(const Cursor& cursor, std::string_view text, std::size_t ahead = 0) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (!cursor.is_joint_punct(text[i], ahead + i)) return false;
  }
  return cursor.is_punct(text.back(), ahead + text.size() - 1);
}

// The binary operator at the cursor, if any; `=>`, `->`, `..` followed by
// more dots and single `!` or `?` are none.
tokens::Optional<BinaryOperator> binary_operator(const Cursor& cursor) {
  if (cursor.is_ident("as")) return BinaryOperator{Precedence::Cast, 0};
  const tokens::Punct* punct = cursor.punct();
  if (punct == nullptr) return {};
  struct Spelled {
    std::string_view text;
    Precedence precedence;
  };
  static constexpr std::array<Spelled, 30> kOperators = {{
      {"<<=", Precedence::Assign}, {">>=", Precedence::Assign}, {"..=", Precedence::Range},
      {"...", Precedence::Lowest},  // no operator: the caller's error
      {"=>", Precedence::Lowest},   {"->", Precedence::Lowest},  {"<-", Precedence::Lowest},
      {"==", Precedence::Compare},  {"!=", Precedence::Compare}, {"<=", Precedence::Compare},
      {">=", Precedence::Compare},  {"&&", Precedence::LazyAnd}, {"||", Precedence::LazyOr},
      {"+=", Precedence::Assign},   {"-=", Precedence::Assign},  {"*=", Precedence::Assign},
      {"/=", Precedence::Assign},   {"%=", Precedence::Assign},  {"^=", Precedence::Assign},
      {"&=", Precedence::Assign},   {"|=", Precedence::Assign},  {"<<", Precedence::Shift},
      {">>", Precedence::Shift},    {"..", Precedence::Range},   {"=", Precedence::Assign},
      {"<", Precedence::Compare},   {">", Precedence::Compare},  {"+", Precedence::Sum},
      {"-", Precedence::Sum},       {"*", Precedence::Product},
  }};
  for (const Spelled& op : kOperators) {
    if (op.text.front() != punct->ch || !glued(cursor, op.text)) continue;
    if (op.precedence == Precedence::Lowest) return {};
    return BinaryOperator{op.precedence, op.text.size()};
  }
  switch (punct->ch) {
    case '/': case '%': return BinaryOperator{Precedence::Product, 1};
    case '&': return BinaryOperator{Precedence::BitAnd, 1};
    case '^': return BinaryOperator{Precedence::BitXor, 1};
    case '|': return BinaryOperator{Precedence::BitOr, 1};
    default: return {};
  }
}

bool at_path_start(const Cursor& cursor) {
  if (cursor.is_path_sep()) return true;
  const tokens::Ident* ident = cursor.ident();
  return ident != nullptr && (ident->is_raw() || is_path_segment(ident->text, cursor.edition()));
}

// `..` or `..=`, not `...`.
std::size_t range_operator_length(const Cursor& cursor) {
  if (glued(cursor, "...")) return 0;
  if (glued(cursor, "..=")) return 3;
  if (glued(cursor, "..")) return 2;
  return 0;
}

// Keywords that begin an expression.
bool is_expression_keyword(std::string_view text) {
  static constexpr std::array<std::string_view, 23> kKeywords = {
      "async", "break", "const", "continue", "do",     "false", "for",   "if",
      "let",   "loop",  "match", "move",     "return", "static", "true", "unsafe",
      "while", "yield", "become", "try",     "box",    "_",     "use",
  };
  for (std::string_view keyword : kKeywords) {
    if (keyword == text) return true;
  }
  return false;
}

// Is a token at the cursor one that can begin an expression? With
// `no_struct`, a `{` cannot (it is the block of an `if`, `while`, ...).
bool can_begin_expression(const Cursor& cursor, Restrictions restrictions) {
  const tokens::TokenTree* tree = cursor.peek();
  if (tree == nullptr) return false;
  if (const tokens::Group* group = tree->group()) {
    return group->delimiter != Delimiter::Brace || !restrictions.no_struct;
  }
  if (tree->literal() != nullptr) return true;
  if (const tokens::Ident* ident = tree->ident()) {
    const Edition edition = cursor.edition();
    return ident->is_raw() || !is_keyword(ident->text, edition) || is_path_segment(ident->text, edition) ||
           is_expression_keyword(ident->text);
  }
  switch (tree->punct()->ch) {
    case '!': case '-': case '*': case '&': case '|': case '<': case '#': case '\'':
      return true;
    case '.':
      return range_operator_length(cursor) != 0;
    case ':':
      return cursor.is_path_sep();
    default:
      return false;
  }
}

Status parse_expression(Cursor& cursor, Restrictions restrictions, Precedence min);
Status parse_prefix(Cursor& cursor, Restrictions restrictions);
Status parse_postfix(Cursor& cursor);
Status parse_operand(Cursor& cursor, Restrictions restrictions, bool* closure);

// `(a, b,)`, the arguments of a call, or any comma-separated expressions
// that fill a group.
Status parse_expression_list(Cursor& cursor, const tokens::Group& group, const char* expected) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  while (!inner.at_end()) {
    VANTREL_CHECK(skip_expression(inner));
    if (inner.at_end()) break;
    if (!inner.is_punct(',')) return inner.error(expected);
    inner.skip(1);
  }
  return success();
}

// `[]`, `[a, b]` or `[value; count]`.
Status parse_array(Cursor& cursor, const tokens::Group& group) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  if (inner.at_end()) return success();
  VANTREL_CHECK(skip_expression(inner));
  if (inner.is_punct(';')) {
    inner.skip(1);
    VANTREL_CHECK(skip_expression(inner));
    if (!inner.at_end()) return inner.error("expected `]`");
    return success();
  }
  while (!inner.at_end()) {
    if (!inner.is_punct(',')) return inner.error("expected `,`, `;` or `]`");
    inner.skip(1);
    if (inner.at_end()) break;
    VANTREL_CHECK(skip_expression(inner));
  }
  return success();
}

// The index of `a[i]`: one expression.
Status parse_index(Cursor& cursor, const tokens::Group& group) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  VANTREL_CHECK(skip_expression(inner));
  if (!inner.at_end()) return inner.error("expected `]`");
  return success();
}

// The fields of a struct literal: `a: 1, b, 0: x, ..base`.
Status parse_struct_fields(Cursor& cursor, const tokens::Group& group) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  while (!inner.at_end()) {
    VANTREL_CHECK(parse_outer_attributes(inner));
    if (const std::size_t range = range_operator_length(inner); range == 2) {
      inner.skip(2);
      if (!inner.at_end()) VANTREL_CHECK(skip_expression(inner));  // `..base`, or `..` alone
      if (!inner.at_end()) return inner.error("expected `}`");
      break;
    }
    const tokens::Literal* index = inner.literal();
    if (index != nullptr && tokens::classify_literal(index->text) == tokens::LiteralKind::Integer &&
        inner.is_colon(1)) {
      inner.skip(2);
      VANTREL_CHECK(skip_expression(inner));
    } else if (inner.is_name()) {
      inner.skip(1);
      if (inner.is_colon()) {
        inner.skip(1);
        VANTREL_CHECK(skip_expression(inner));
      }
    } else {
      return inner.error("expected a field name");
    }
    if (inner.at_end()) break;
    if (!inner.is_punct(',')) return inner.error("expected `,` or `}`");
    inner.skip(1);
  }
  return success();
}

// `{ ... }` after `if`, `loop`, `unsafe`, ...
Status expect_block(Cursor& cursor) {
  const tokens::Group* group = cursor.group();
  if (group == nullptr || group->delimiter != Delimiter::Brace) return cursor.error("expected `{`");
  return skip_block(cursor);
}

// The condition of `if` and `while`: an expression without struct literals,
// or `let pattern = scrutinee`. Chains of `let` with `&&` belong to a later
// edition than the one whose rules these are.
Status parse_condition(Cursor& cursor) {
  Restrictions restrictions;
  restrictions.no_struct = true;
  if (cursor.is_ident("let")) {
    cursor.skip(1);
    VANTREL_CHECK(skip_pattern(cursor, TopAlternatives::Allowed));
    if (!cursor.is_punct('=') || glued(cursor, "==") || glued(cursor, "=>")) {
      return cursor.error("expected `=`");
    }
    cursor.skip(1);
    VANTREL_CHECK(parse_expression(cursor, restrictions, next_tighter(Precedence::LazyAnd)));
  } else {
    VANTREL_CHECK(parse_expression(cursor, restrictions, Precedence::Lowest));
  }
  if (glued(cursor, "&&") || glued(cursor, "||")) {
    return cursor.error("`let` chains are only allowed in a later edition");
  }
  return success();
}

// `if condition { ... } else if ... else { ... }`, at `if`; each `else if`
// is one level deeper.
Status parse_if(Cursor& cursor) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  cursor.skip(1);
  VANTREL_CHECK(parse_condition(cursor));
  VANTREL_CHECK(expect_block(cursor));
  if (!cursor.is_ident("else")) return success();
  cursor.skip(1);
  if (cursor.is_ident("if")) return parse_if(cursor);
  return expect_block(cursor);
}

// Could the pattern of trees [first, last) be a never pattern: does it hold
// a `!` (or a macro call, or a fragment, which may expand to one)?
bool could_be_never(const tokens::TokenStream& stream, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    const tokens::TokenTree& tree = stream[i];
    if (tree.is_punct('!')) return true;
    if (const tokens::Group* group = tree.group()) {
      if (group->delimiter == Delimiter::None || could_be_never(group->stream(), 0, group->stream().size())) {
        return true;
      }
    }
  }
  return false;
}

// The start of the last alternative of the pattern of trees [first, last).
std::size_t last_alternative(const tokens::TokenStream& stream, std::size_t first, std::size_t last) {
  for (std::size_t i = last; i > first; --i) {
    if (stream[i - 1].is_punct('|')) return i;
  }
  return first;
}

// The arms of a `match`: `pattern if guard => body,`; a block-like body
// needs no comma. An arm may also be a pattern alone (a never pattern's arm
// has no body), which the compiler's parser takes before `}`, or before `,`
// when its last alternative could be a never pattern, and refuses only
// later when it is none.
Status parse_match_arms(Cursor& cursor) {
  const tokens::Group* group = cursor.group();
  if (group == nullptr || group->delimiter != Delimiter::Brace) return cursor.error("expected `{`");
  Cursor inner = cursor.enter(*group);
  cursor.skip(1);
  while (!inner.at_end() && inner.is_punct('#') && inner.is_punct('!', 1)) {
    VANTREL_CHECK(parse_attribute(inner));  // inner attributes of the arms' block
  }
  while (!inner.at_end()) {
    VANTREL_CHECK(parse_outer_attributes(inner));
    const std::size_t pattern = inner.position();
    VANTREL_CHECK(skip_pattern(inner, TopAlternatives::Allowed));
    const std::size_t pattern_end = inner.position();
    const bool guarded = inner.is_ident("if");
    if (guarded) {
      inner.skip(1);
      VANTREL_CHECK(parse_condition(inner));
    }
    if (inner.at_end()) break;  // an arm without a body
    if (inner.is_punct(',') &&
        (guarded || could_be_never(inner.stream(), last_alternative(inner.stream(), pattern, pattern_end),
                                   pattern_end))) {
      inner.skip(1);
      continue;
    }
    if (!glued(inner, "=>")) return inner.error("expected `=>`");
    inner.skip(2);
    bool block_like = false;
    VANTREL_CHECK(skip_statement_expression(inner, &block_like));
    // Unlike a statement, an arm needs its comma after `m! { ... }`.
    const std::size_t end = inner.position();
    if (block_like && end >= 2 && inner.stream()[end - 2].is_punct('!')) block_like = false;
    if (inner.at_end()) break;
    if (inner.is_punct(',')) {
      inner.skip(1);
    } else if (!block_like) {
      return inner.error("expected `,` or `}`");
    }
  }
  return success();
}

// `|a, b: u8| body`, `move || body`, `|x| -> u8 { x }`, at the first `|`.
Status parse_closure(Cursor& cursor, Restrictions restrictions) {
  if (glued(cursor, "||")) {
    cursor.skip(2);
  } else {
    cursor.skip(1);
    while (!cursor.is_punct('|')) {
      if (cursor.at_end()) return cursor.error("expected `|`");
      VANTREL_CHECK(parse_outer_attributes(cursor));
      VANTREL_CHECK(skip_pattern(cursor, TopAlternatives::Forbidden));
      if (cursor.is_colon()) {
        cursor.skip(1);
        VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
      }
      if (cursor.is_punct(',')) {
        cursor.skip(1);
      } else if (!cursor.is_punct('|')) {
        return cursor.error("expected `,` or `|`");
      }
    }
    cursor.skip(1);
  }
  if (cursor.is_arrow()) {
    cursor.skip(2);
    VANTREL_CHECK(skip_type(cursor, Plus::Forbidden));
    return expect_block(cursor);
  }
  return parse_expression(cursor, restrictions, Precedence::Lowest);
}

// `'label:` before a loop or a block; the label takes `length` trees.
Status parse_labeled(Cursor& cursor, std::size_t length) {
  cursor.skip(length + 1);
  if (cursor.is_ident("loop") || cursor.is_ident("while") || cursor.is_ident("for") ||
      cursor.is_group(Delimiter::Brace)) {
    bool closure = false;
    return parse_operand(cursor, Restrictions{}, &closure);
  }
  return cursor.error("expected `while`, `for`, `loop` or `{` after a label");
}

// `while`, `for` and `loop`, at the keyword.
Status parse_loop(Cursor& cursor, std::string_view keyword) {
  cursor.skip(1);
  if (keyword == "while") {
    VANTREL_CHECK(parse_condition(cursor));
  } else if (keyword == "for") {
    VANTREL_CHECK(skip_pattern(cursor, TopAlternatives::Allowed));
    if (!cursor.is_ident("in")) return cursor.error("expected `in`");
    cursor.skip(1);
    Restrictions restrictions;
    restrictions.no_struct = true;
    VANTREL_CHECK(parse_expression(cursor, restrictions, Precedence::Lowest));
  }
  return expect_block(cursor);
}

// A path, and after it a macro invocation's group or a struct literal's
// fields where struct literals are allowed.
Status parse_path_expression(Cursor& cursor, Restrictions restrictions) {
  if (cursor.is_punct('<')) {
    VANTREL_CHECK(skip_qualified_self(cursor));
    if (!cursor.is_path_sep()) return cursor.error("expected `::`");
    // The segments after `<T as Trait>` are those of an expression path.
    cursor.skip(2);
  }
  VANTREL_CHECK(skip_expression_path(cursor));
  if (cursor.is_punct('!') && !glued(cursor, "!=")) {
    const tokens::Group* group = cursor.group(1);
    if (group != nullptr && group->delimiter != Delimiter::None) {
      cursor.skip(2);
      return success();
    }
  }
  if (const tokens::Group* group = cursor.group();
      group != nullptr && group->delimiter == Delimiter::Brace && !restrictions.no_struct) {
    return parse_struct_fields(cursor, *group);
  }
  return success();
}

// `const` before a closure, as opposed to a const block.
bool at_const_closure(const Cursor& cursor) {
  return cursor.is_ident("const") && (cursor.is_punct('|', 1) || cursor.is_ident("move", 1) ||
                                      cursor.is_ident("use", 1) || cursor.is_ident("static", 1));
}

// A closure or an async block with its qualifiers, in the compiler's order:
// `const`, `static`, `async`, then the capture `move` or `use`
// (`static async move || x`, `const || x`, `async use { }`).
Status parse_qualified_closure(Cursor& cursor, Restrictions restrictions) {
  const bool constant = cursor.is_ident("const");
  if (constant) cursor.skip(1);
  const bool immovable = cursor.is_ident("static");
  if (immovable) cursor.skip(1);
  const bool asynchronous = cursor.is_ident("async");
  if (asynchronous) cursor.skip(1);
  if (cursor.is_ident("move") || cursor.is_ident("use")) cursor.skip(1);
  if (asynchronous && !constant && !immovable && cursor.is_group(Delimiter::Brace)) return skip_block(cursor);
  if (cursor.is_punct('|')) return parse_closure(cursor, restrictions);
  return cursor.error(asynchronous && !constant && !immovable ? "expected `{` or `|`" : "expected `|`");
}

// An expression that starts with a keyword.
Status parse_keyword_expression(Cursor& cursor, std::string_view keyword, Restrictions restrictions) {
  if (keyword == "if") return parse_if(cursor);
  if (keyword == "match") {
    cursor.skip(1);
    Restrictions scrutinee;
    scrutinee.no_struct = true;
    VANTREL_CHECK(parse_expression(cursor, scrutinee, Precedence::Lowest));
    return parse_match_arms(cursor);
  }
  if (keyword == "loop" || keyword == "while" || keyword == "for") {
    if (keyword == "for" && cursor.is_punct('<', 1)) {
      VANTREL_CHECK(skip_for_binder(cursor));  // `for<'a> |x: &'a u8| x`
      return parse_prefix(cursor, restrictions);
    }
    return parse_loop(cursor, keyword);
  }
  if (keyword == "unsafe" || keyword == "try") {
    cursor.skip(1);
    return expect_block(cursor);
  }
  if (keyword == "const" && !at_const_closure(cursor)) {
    cursor.skip(1);
    return expect_block(cursor);
  }
  if (keyword == "const" || keyword == "async" || keyword == "static" || keyword == "move" || keyword == "use") {
    return parse_qualified_closure(cursor, restrictions);
  }
  if (keyword == "return" || keyword == "yield" || keyword == "break" || keyword == "become") {
    cursor.skip(1);
    if (keyword == "break" && cursor.is_keyword_lifetime()) return cursor.error("labels cannot use keyword names");
    if (keyword == "break") cursor.skip(cursor.lifetime_length());
    if (keyword == "become") return parse_expression(cursor, restrictions, Precedence::Lowest);
    if (can_begin_expression(cursor, restrictions)) {
      return parse_expression(cursor, restrictions, Precedence::Lowest);
    }
    return success();
  }
  if (keyword == "continue") {
    cursor.skip(1);
    cursor.skip(cursor.lifetime_length());
    return success();
  }
  if (keyword == "do" && cursor.is_ident("yeet", 1)) {
    cursor.skip(2);
    if (can_begin_expression(cursor, restrictions)) {
      return parse_expression(cursor, restrictions, Precedence::Lowest);
    }
    return success();
  }
  if (keyword == "true" || keyword == "false" || keyword == "_") {
    cursor.skip(1);
    return success();
  }
  if (keyword == "let") return cursor.error("expected an expression, found a `let` statement");
  if (keyword == "box") return cursor.error("the `box` expression syntax has been removed");
  return cursor.error("expected an expression");
}

// `async { }`, `async move |x| x`, `try { }`: `async` and `try` are keywords
// from the 2018 edition on, identifiers before it, so they are read as
// keywords where only a keyword fits.
bool at_edition_keyword_expression(const Cursor& cursor) {
  if (cursor.is_ident("async")) {
    return cursor.is_ident("move", 1) || cursor.is_ident("use", 1) || cursor.is_group(Delimiter::Brace, 1) ||
           cursor.is_punct('|', 1);
  }
  return cursor.is_ident("try") && cursor.is_group(Delimiter::Brace, 1);
}

// An operand: a literal, a path, a group, a keyword's expression, a closure;
// `closure` tells whether it was a closure, whose body takes what follows.
Status parse_operand(Cursor& cursor, Restrictions restrictions, bool* closure) {
  *closure = false;
  const tokens::TokenTree* tree = cursor.peek();
  if (tree == nullptr) return cursor.error("expected an expression");
  if (const tokens::Group* group = tree->group()) {
    switch (group->delimiter) {
      case Delimiter::Parenthesis:
        VANTREL_CHECK(parse_expression_list(cursor, *group, "expected `,` or `)`"));
        break;
      case Delimiter::Bracket:
        VANTREL_CHECK(parse_array(cursor, *group));
        break;
      case Delimiter::Brace:
        VANTREL_CHECK(skip_block(cursor));
        break;
      case Delimiter::None:  // an expression or a label passed through a `macro_rules!` fragment
        if (cursor.lifetime_fragment() != nullptr && cursor.is_colon(1)) {
          VANTREL_CHECK(parse_labeled(cursor, 1));
          break;
        }
        cursor.skip(1);
        break;
    }
  } else if (tree->literal() != nullptr) {
    cursor.skip(1);
  } else if (const tokens::Ident* ident = tree->ident()) {
    if (ident->text == "builtin" && cursor.is_punct('#', 1) && cursor.ident(2) != nullptr &&
        cursor.is_group(Delimiter::Parenthesis, 3)) {
      cursor.skip(4);  // `builtin # offset_of(T, field)`
    } else if (at_edition_keyword_expression(cursor)) {
      VANTREL_CHECK(parse_keyword_expression(cursor, ident->text, restrictions));
    } else if (ident->is_raw() || !is_keyword(ident->text, cursor.edition()) ||
               is_path_segment(ident->text, cursor.edition())) {
      VANTREL_CHECK(parse_path_expression(cursor, restrictions));
    } else {
      VANTREL_CHECK(parse_keyword_expression(cursor, ident->text, restrictions));
    }
  } else if (cursor.is_keyword_lifetime()) {
    return cursor.error("labels cannot use keyword names");
  } else if (cursor.is_lifetime()) {
    if (!cursor.is_colon(2)) return cursor.error("expected an expression");
    VANTREL_CHECK(parse_labeled(cursor, 2));
  } else if (cursor.is_punct('|')) {
    *closure = true;
    return parse_closure(cursor, restrictions);
  } else if (cursor.is_punct('<') || cursor.is_path_sep()) {
    VANTREL_CHECK(parse_path_expression(cursor, restrictions));
  } else {
    return cursor.error("expected an expression");
  }
  return success();
}

// An operand with any postfix operators after it.
Status parse_primary(Cursor& cursor, Restrictions restrictions) {
  bool closure = false;
  VANTREL_CHECK(parse_operand(cursor, restrictions, &closure));
  // A closure's body takes every postfix operator it can; those it cannot
  // (after a body `..` or a block) apply to the closure: `|| .. .method()`.
  return parse_postfix(cursor);
}

// Does a number literal end in a suffix such as `u8` or `f32`? The digits
// may be `0x`, `0o` or `0b` ones, a float's may hold `.` and an exponent.
bool has_number_suffix(std::string_view text, bool is_float) {
  std::size_t i = 0;
  auto digits = [&](auto is_digit) {
    while (i < text.size() && (is_digit(text[i]) || text[i] == '_')) ++i;
  };
  const auto decimal = [](char c) { return c >= '0' && c <= '9'; };
  if (!is_float && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    const char base = text[1];
    i = 2;
    digits([base](char c) {
      if (base == 'x') return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      return base == 'o' ? (c >= '0' && c <= '7') : (c == '0' || c == '1');
    });
    return i < text.size();
  }
  digits(decimal);
  if (is_float) {
    if (i < text.size() && text[i] == '.') {
      ++i;
      digits(decimal);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      digits(decimal);
    }
  }
  return i < text.size();
}

// A tuple index after `.`: `0`, or a float literal the compiler splits
// (`0.1` is the fields 0 and 1; `0.` the field 0 and a `.` before the next).
// Returns whether a further field is due after a trailing dot.
tokens::Result<bool> parse_tuple_index(Cursor& cursor, const tokens::Literal& literal) {
  const tokens::Optional<tokens::LiteralKind> kind = tokens::classify_literal(literal.text);
  if (kind != tokens::LiteralKind::Integer && kind != tokens::LiteralKind::Float) {
    return cursor.error("expected a field name or a tuple index");
  }
  const std::string_view text = literal.text;
  if (has_number_suffix(text, kind == tokens::LiteralKind::Float)) {
    return cursor.error("suffixes on a tuple index are invalid");
  }
  cursor.skip(1);
  return kind == tokens::LiteralKind::Float && text.back() == '.';
}

// Field access, method calls, `.await`, `?`, calls and indexing.
Status parse_postfix(Cursor& cursor) {
  while (true) {
    if (cursor.is_punct('?')) {
      cursor.skip(1);
      continue;
    }
    if (const tokens::Group* group = cursor.group()) {
      if (group->delimiter == Delimiter::Parenthesis) {
        VANTREL_CHECK(parse_expression_list(cursor, *group, "expected `,` or `)`"));
        continue;
      }
      if (group->delimiter == Delimiter::Bracket) {
        VANTREL_CHECK(parse_index(cursor, *group));
        continue;
      }
      return success();
    }
    if (!cursor.is_punct('.') || range_operator_length(cursor) != 0 || glued(cursor, "...")) return success();
    cursor.skip(1);
    if (const tokens::Literal* literal = cursor.literal()) {
      VANTREL_TRY(bool more, parse_tuple_index(cursor, *literal));
      if (more) {
        // The dot inside the float literal: a field or index follows.
        if (const tokens::Literal* next = cursor.literal()) {
          VANTREL_TRY(bool again, parse_tuple_index(cursor, *next));
          if (again) return cursor.error("expected a field name or a tuple index");
        } else if (cursor.is_name()) {
          cursor.skip(1);
        } else {
          return cursor.error("expected a field name or a tuple index");
        }
      }
      continue;
    }
    if (cursor.is_ident("await") || cursor.is_ident("use")) {
      cursor.skip(1);
      continue;
    }
    if (cursor.is_ident("match")) {
      cursor.skip(1);
      VANTREL_CHECK(parse_match_arms(cursor));
      continue;
    }
    // `x.self`, `x.super`: the path keywords are field names to the parser.
    if (!cursor.is_name() && !(cursor.ident() != nullptr && is_path_segment(cursor.ident()->text, cursor.edition()))) {
      return cursor.error("expected a field name, a method or a tuple index");
    }
    cursor.skip(1);
    if (cursor.is_path_sep()) {
      if (!cursor.is_punct('<', 2)) return cursor.error("expected `(`");
      const tokens::Span turbofish = cursor.span();
      cursor.skip(2);
      VANTREL_CHECK(skip_generic_args(cursor));
      if (!cursor.is_group(Delimiter::Parenthesis)) {
        return tokens::Diagnostic::at(turbofish, "field expressions cannot have generic arguments");
      }
    }
  }
}

// Prefix operators (`-`, `!`, `*`, `&`, `&mut`, `&raw const`) and
// attributes, read in a loop: a run of them takes no nesting level
// (`- - - 1` is as shallow as `-1`). Then a range without a start, or an
// operand.
Status parse_prefix(Cursor& cursor, Restrictions restrictions) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  while (true) {
    if (cursor.is_punct('#') && cursor.is_group(Delimiter::Bracket, 1)) {
      VANTREL_CHECK(parse_outer_attributes(cursor));
    } else if (cursor.is_punct('-') || cursor.is_punct('!') || cursor.is_punct('*')) {
      if (glued(cursor, "->") || glued(cursor, "!=")) return cursor.error("expected an expression");
      cursor.skip(1);
    } else if (cursor.is_punct('&')) {
      cursor.skip(glued(cursor, "&&") ? 2 : 1);
      if (cursor.is_ident("raw") && (cursor.is_ident("const", 1) || cursor.is_ident("mut", 1))) {
        cursor.skip(2);
      } else if (cursor.is_ident("mut")) {
        cursor.skip(1);
      }
    } else {
      break;
    }
  }
  if (const std::size_t range = range_operator_length(cursor); range != 0) {
    cursor.skip(range);
    if (range == 3 && !can_begin_expression(cursor, restrictions)) {
      return cursor.error("expected an expression after `..=`");
    }
    if (can_begin_expression(cursor, restrictions)) {
      return parse_expression(cursor, restrictions, next_tighter(Precedence::Range));
    }
    return success();
  }
  return parse_primary(cursor, restrictions);
}

// Operands joined by binary operators, each binding at least as tightly as
// `min`.
Status parse_expression(Cursor& cursor, Restrictions restrictions, Precedence min) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  const bool range_start = range_operator_length(cursor) != 0;
  VANTREL_CHECK(parse_prefix(cursor, restrictions));
  // A range ends the expression: nothing binds after it.
  if (range_start) return success();
  Precedence last = Precedence::Lowest;  // no operator before: no binary operator is this loose
  tokens::Span last_span;  // of the last operator
  while (true) {
    if (glued(cursor, "<-")) return cursor.error("unexpected token: `<-`");
    if (glued(cursor, "...")) return cursor.error("unexpected token: `...`");
    const tokens::Optional<BinaryOperator> op = binary_operator(cursor);
    if (!op || op->precedence < min) return success();
    if (last == Precedence::Compare && op->precedence == Precedence::Compare) {
      return tokens::Diagnostic::at(last_span, "comparison operators cannot be chained");
    }
    if (op->precedence == Precedence::Cast) {
      cursor.skip(1);
      VANTREL_CHECK(skip_cast_type(cursor));
      continue;
    }
    last_span = cursor.span();
    cursor.skip(op->length);
    if (op->precedence == Precedence::Range) {
      // The end of a range is optional.
      if (can_begin_expression(cursor, restrictions)) {
        VANTREL_CHECK(parse_expression(cursor, restrictions, next_tighter(Precedence::Range)));
      } else if (op->length == 3) {
        return tokens::Diagnostic::at(last_span, "expected an expression after `..=`");
      }
      return success();
    } else if (op->precedence == Precedence::Assign) {
      VANTREL_CHECK(parse_expression(cursor, restrictions, Precedence::Assign));
    } else {
      VANTREL_CHECK(parse_expression(cursor, restrictions, next_tighter(op->precedence)));
    }
    last = op->precedence;
  }
}

// --- Expressions as statements -------------------------------------------

// Does an expression that ends a statement without `;` begin here: a block,
// `if`, `match`, a loop, `unsafe { }`, `const { }`, a labeled block?
bool at_block_like(const Cursor& cursor) {
  if (cursor.is_group(Delimiter::Brace)) return true;
  if (cursor.is_lifetime() && cursor.is_colon(cursor.lifetime_length())) return true;
  const tokens::Ident* ident = cursor.ident();
  if (ident == nullptr || ident->is_raw()) return false;
  const std::string_view text = ident->text;
  if (text == "if" || text == "match" || text == "loop" || text == "while") return true;
  if (text == "for") return !cursor.is_punct('<', 1);
  if (text == "unsafe" || text == "const" || text == "try") return cursor.is_group(Delimiter::Brace, 1);
  // A macro invocation in braces, as a statement: `m! { ... }`.
  return false;
}

}  // namespace

Status skip_statement_expression(Cursor& cursor, bool* block_like) {
  *block_like = false;
  if (at_block_like(cursor)) {
    NestingGuard guard(cursor);
    if (!guard.ok()) return guard.error();
    bool closure = false;
    VANTREL_CHECK(parse_operand(cursor, Restrictions{}, &closure));
    // A block-like expression ends the statement, unless a method call or
    // `?` continues it: a group after it begins the next statement.
    if (!(cursor.is_punct('.') && range_operator_length(cursor) == 0) && !cursor.is_punct('?')) {
      *block_like = true;
      return success();
    }
    VANTREL_CHECK(parse_postfix(cursor));
    // The rest is an expression that began with this operand.
    while (true) {
      const tokens::Optional<BinaryOperator> op = binary_operator(cursor);
      if (!op) return success();
      if (op->precedence == Precedence::Cast) {
        cursor.skip(1);
        VANTREL_CHECK(skip_type(cursor, Plus::Forbidden));
        continue;
      }
      cursor.skip(op->length);
      if (op->precedence == Precedence::Range && !can_begin_expression(cursor, Restrictions{})) continue;
      VANTREL_CHECK(parse_expression(cursor, Restrictions{}, next_tighter(op->precedence)));
    }
  }
  const std::size_t start = cursor.position();
  VANTREL_CHECK(skip_expression(cursor));
  // `m! { ... }` as a statement needs no `;`.
  const std::size_t end = cursor.position();
  if (end - start >= 3 && cursor.stream()[end - 1].group() != nullptr &&
      cursor.stream()[end - 1].group()->delimiter == Delimiter::Brace && cursor.stream()[end - 2].is_punct('!')) {
    *block_like = true;
  }
  return success();
}

Status skip_expression(Cursor& cursor) { return parse_expression(cursor, Restrictions{}, Precedence::Lowest); }

namespace {

// A literal, `true` or `false` at `ahead`.
bool at_literal(const Cursor& cursor, std::size_t ahead = 0) {
  return cursor.literal(ahead) != nullptr || cursor.is_ident("true", ahead) || cursor.is_ident("false", ahead);
}

}  // namespace

bool is_const_argument_start(const Cursor& cursor) {
  return at_literal(cursor) || (cursor.is_punct('-') && at_literal(cursor, 1)) || cursor.is_group(Delimiter::Brace);
}

Status skip_const_argument(Cursor& cursor) {
  if (cursor.is_group(Delimiter::Brace)) return skip_block(cursor);
  // An expression or a block passed through a `macro_rules!` fragment
  // (`$e:expr`, `$b:block`).
  if (cursor.is_group(Delimiter::None)) {
    cursor.skip(1);
    return success();
  }
  if (at_literal(cursor)) {
    cursor.skip(1);
    return success();
  }
  if (cursor.is_punct('-') && at_literal(cursor, 1)) {
    cursor.skip(2);
    return success();
  }
  // A name alone; a longer path is an expression, which needs braces.
  if (at_path_start(cursor)) {
    if (!cursor.is_path_sep() && !cursor.is_path_sep(1) && !cursor.is_punct('<', 1)) {
      cursor.skip(1);
      return success();
    }
    return cursor.error("expressions must be enclosed in braces to be used as const generic arguments");
  }
  return cursor.error("expected a constant: a literal, a path or a block");
}

}  // namespace vantrel::syntax
