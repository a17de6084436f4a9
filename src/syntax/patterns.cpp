// The pattern grammar, for the patterns inside the expressions of a type
// definition: `let` statements, `match` arms, `if let`, `for` loops and
// closure parameters. A pattern is checked and stepped over.

#include "syntax/patterns.hpp"

#include "syntax/attributes.hpp"
#include "syntax/types.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Status;
using tokens::success;

namespace {

// `..=`, `...` or `..` at the cursor: its length, 0 for none.
std::size_t pattern_range_length(const Cursor& cursor) {
  if (!cursor.is_joint_punct('.') || !cursor.is_punct('.', 1)) return 0;
  if (cursor.is_joint_punct('.', 1) && (cursor.is_punct('=', 2) || cursor.is_punct('.', 2))) return 3;
  return 2;
}

bool at_pattern_path(const Cursor& cursor) {
  if (cursor.is_path_sep() || cursor.is_punct('<')) return true;
  const tokens::Ident* ident = cursor.ident();
  return ident != nullptr && (ident->is_raw() || is_path_segment(ident->text, cursor.edition()));
}

// Can a range pattern's end begin here: a literal, `-` and a literal, or a
// path?
bool at_range_end(const Cursor& cursor) {
  return cursor.literal() != nullptr || (cursor.is_punct('-') && cursor.literal(1) != nullptr) ||
         cursor.is_ident("true") || cursor.is_ident("false") || at_pattern_path(cursor);
}

Status skip_pattern_path(Cursor& cursor) {
  if (cursor.is_punct('<')) {
    VANTREL_CHECK(skip_qualified_self(cursor));
    if (!cursor.is_path_sep()) return cursor.error("expected `::`");
    cursor.skip(2);
  }
  return skip_expression_path(cursor);
}

Status skip_range_end(Cursor& cursor) {
  if (cursor.is_punct('-')) {
    cursor.skip(2);
    return success();
  }
  if (cursor.literal() != nullptr || cursor.is_ident("true") || cursor.is_ident("false")) {
    cursor.skip(1);
    return success();
  }
  return skip_pattern_path(cursor);
}

// Patterns separated by commas that fill a group: a tuple, a slice, the
// fields of a tuple struct.
Status skip_pattern_list(Cursor& cursor, const tokens::Group& group, const char* expected) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  while (!inner.at_end()) {
    VANTREL_CHECK(skip_pattern(inner, TopAlternatives::Allowed));
    if (inner.at_end()) break;
    if (!inner.is_punct(',')) return inner.error(expected);
    inner.skip(1);
  }
  return success();
}

// `{ a, b: pattern, ref mut c, 0: x, .. }`
Status skip_struct_pattern_fields(Cursor& cursor, const tokens::Group& group) {
  Cursor inner = cursor.enter(group);
  cursor.skip(1);
  while (!inner.at_end()) {
    VANTREL_CHECK(parse_outer_attributes(inner));
    if (pattern_range_length(inner) == 2) {
      inner.skip(2);
      if (!inner.at_end()) return inner.error("expected `}`");
      break;
    }
    const tokens::Literal* index = inner.literal();
    if ((index != nullptr || inner.is_name()) && inner.is_colon(1)) {
      inner.skip(2);
      VANTREL_CHECK(skip_pattern(inner, TopAlternatives::Allowed));
    } else {
      if (inner.is_ident("box")) inner.skip(1);
      if (inner.is_ident("ref")) inner.skip(1);
      if (inner.is_ident("mut")) inner.skip(1);
      if (!inner.is_name()) return inner.error("expected a field name");
      inner.skip(1);
    }
    if (inner.at_end()) break;
    if (!inner.is_punct(',')) return inner.error("expected `,` or `}`");
    inner.skip(1);
  }
  return success();
}

// A binding: `x`, `ref mut x`, `x @ pattern`.
Status skip_binding(Cursor& cursor) {
  if (cursor.is_ident("ref")) cursor.skip(1);
  if (cursor.is_ident("mut")) cursor.skip(1);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  cursor.skip(1);
  if (cursor.is_punct('@')) {
    cursor.skip(1);
    return skip_pattern(cursor, TopAlternatives::Forbidden);
  }
  return success();
}

// One pattern without alternatives and without a range after it.
Status skip_single_pattern(Cursor& cursor) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  const tokens::TokenTree* tree = cursor.peek();
  if (tree == nullptr) return cursor.error("expected a pattern");
  if (const tokens::Group* group = tree->group()) {
    switch (group->delimiter) {
      case Delimiter::Parenthesis:
        return skip_pattern_list(cursor, *group, "expected `,` or `)`");
      case Delimiter::Bracket:
        return skip_pattern_list(cursor, *group, "expected `,` or `]`");
      case Delimiter::None:  // a pattern passed through a `macro_rules!` fragment
        cursor.skip(1);
        return success();
      case Delimiter::Brace:
        break;
    }
    return cursor.error("expected a pattern");
  }
  if (tree->literal() != nullptr || cursor.is_ident("true") || cursor.is_ident("false") ||
      cursor.is_ident("_")) {
    cursor.skip(1);
    return success();
  }
  if (cursor.is_punct('-') && cursor.literal(1) != nullptr) {
    cursor.skip(2);
    return success();
  }
  if (cursor.is_punct('!')) {  // the never pattern
    cursor.skip(1);
    return success();
  }
  if (cursor.is_punct('&')) {
    cursor.skip(cursor.is_joint_punct('&') && cursor.is_punct('&', 1) ? 2 : 1);
    if (cursor.is_ident("mut")) cursor.skip(1);
    return skip_single_pattern(cursor);
  }
  if (cursor.is_ident("box")) {
    cursor.skip(1);
    return skip_single_pattern(cursor);
  }
  if (cursor.is_ident("const") && cursor.is_group(Delimiter::Brace, 1)) {
    return cursor.error("const blocks cannot be used as patterns");
  }
  if (cursor.is_ident("ref") || cursor.is_ident("mut")) return skip_binding(cursor);
  if (!at_pattern_path(cursor)) return cursor.error("expected a pattern");
  // A single identifier followed by `@` binds the pattern after it.
  if (cursor.is_name() && cursor.is_punct('@', 1)) return skip_binding(cursor);
  VANTREL_CHECK(skip_pattern_path(cursor));
  if (cursor.is_punct('!')) {
    const tokens::Group* group = cursor.group(1);
    if (group != nullptr && group->delimiter != Delimiter::None) {
      cursor.skip(2);
      return success();
    }
  }
  if (const tokens::Group* group = cursor.group()) {
    if (group->delimiter == Delimiter::Parenthesis) return skip_pattern_list(cursor, *group, "expected `,` or `)`");
    if (group->delimiter == Delimiter::Brace) return skip_struct_pattern_fields(cursor, *group);
  }
  return success();
}

// A pattern with an optional range after it (`1..=5`, `'a'..`), or a range
// without a start (`..=5`), or the rest pattern `..`.
Status skip_range_or_single_pattern(Cursor& cursor) {
  if (const std::size_t range = pattern_range_length(cursor); range != 0) {
    cursor.skip(range);
    if (at_range_end(cursor)) return skip_range_end(cursor);
    if (range == 3) return cursor.error("expected the end of the range");
    return success();
  }
  VANTREL_CHECK(skip_single_pattern(cursor));
  if (const std::size_t range = pattern_range_length(cursor); range != 0) {
    cursor.skip(range);
    if (at_range_end(cursor)) return skip_range_end(cursor);
    if (range == 3) return cursor.error("expected the end of the range");
  }
  return success();
}

}  // namespace

Status skip_pattern(Cursor& cursor, TopAlternatives top) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  const bool alternatives = top == TopAlternatives::Allowed;
  if (alternatives && cursor.is_punct('|') && !cursor.is_joint_punct('|')) cursor.skip(1);
  VANTREL_CHECK(skip_range_or_single_pattern(cursor));
  while (alternatives && cursor.is_punct('|') && !(cursor.is_joint_punct('|') && cursor.is_punct('|', 1)) &&
         !(cursor.is_joint_punct('|') && cursor.is_punct('=', 1))) {
    cursor.skip(1);
    VANTREL_CHECK(skip_range_or_single_pattern(cursor));
  }
  return success();
}

}  // namespace vantrel::syntax
