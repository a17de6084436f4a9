// Finding where an expression ends: a discriminant, a const default or the
// value of a meta item ends at the next comma at its own level. Commas inside
// groups never count; the ones that are not inside groups but still belong
// to the expression are in generic arguments (`f::<A, B>()`, `<T as Tr<A,
// B>>::C`, `x as Foo<A, B>`) and in closure parameters (`|a, b| a`), which is
// why this scanner knows types, paths and closures but nothing else.

#include <array>
#include <string_view>

#include "syntax/grammar.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Status;
using tokens::success;

namespace {

// Keywords after which an operand is expected, as after a binary operator.
bool is_operand_keyword(std::string_view text) {
  static constexpr std::array<std::string_view, 22> kKeywords = {
      "async", "box",   "break", "const",  "continue", "do",    "else",  "for",
      "if",    "in",    "let",   "loop",   "match",    "move",  "mut",   "ref",
      "return", "static", "unsafe", "while", "yield",   "become",
  };
  for (std::string_view keyword : kKeywords) {
    if (keyword == text) return true;
  }
  return false;
}

// The number of punctuation tokens that the compiler glues into one operator
// at the cursor: 3 for `<<=`, 2 for `&&`, 1 for `+`.
std::size_t operator_length(const Cursor& cursor) {
  static constexpr std::array<std::string_view, 4> kThree = {"<<=", ">>=", "...", "..="};
  static constexpr std::array<std::string_view, 20> kTwo = {
      "::", "->", "=>", "==", "!=", "<=", ">=", "&&", "||", "+=",
      "-=", "*=", "/=", "%=", "^=", "&=", "|=", "<<", ">>", "..",
  };
  auto glued = [&cursor](std::string_view op) {
    for (std::size_t i = 0; i + 1 < op.size(); ++i) {
      if (!cursor.is_joint_punct(op[i], i)) return false;
    }
    return cursor.is_punct(op.back(), op.size() - 1);
  };
  for (std::string_view op : kThree) {
    if (glued(op)) return 3;
  }
  for (std::string_view op : kTwo) {
    if (glued(op)) return 2;
  }
  return 1;
}

// A closure parameter's pattern, up to its `:`, `,` or the closing `|`.
Status skip_pattern(Cursor& cursor) {
  const std::size_t start = cursor.position();
  while (!cursor.at_end() && !cursor.is_colon() && !cursor.is_punct(',') && !cursor.is_punct('|')) {
    if (cursor.is_punct('<')) {
      VANTREL_CHECK(skip_qualified_self(cursor));
    } else if (cursor.is_path_sep() ||
               (cursor.ident() != nullptr &&
                (cursor.ident()->is_raw() || is_path_segment(cursor.ident()->text)))) {
      VANTREL_CHECK(skip_expression_path(cursor));
    } else {
      cursor.skip(1);
    }
  }
  if (cursor.position() == start) return cursor.error("expected a pattern");
  return success();
}

// `||` or `|a, (b, c): (u8, u8)|`, and a return type if one follows.
Status skip_closure_head(Cursor& cursor) {
  if (cursor.is_joint_punct('|') && cursor.is_punct('|', 1)) {
    cursor.skip(2);
  } else {
    cursor.skip(1);
    while (!cursor.is_punct('|')) {
      if (cursor.at_end()) return cursor.error("expected `|`");
      VANTREL_CHECK(parse_outer_attributes(cursor));
      VANTREL_CHECK(skip_pattern(cursor));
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
    return skip_type(cursor, Plus::Forbidden);
  }
  return success();
}

// A path in operand position, and the `!` and group of a macro invocation.
Status skip_path_operand(Cursor& cursor) {
  VANTREL_CHECK(skip_expression_path(cursor));
  if (cursor.is_punct('!') && cursor.group(1) != nullptr) cursor.skip(2);
  return success();
}

}  // namespace

Status skip_expression(Cursor& cursor) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  // Whether the next token begins an operand (after an operator, a keyword
  // such as `if`, or at the start) or continues one (a binary or postfix
  // operator, a call, a method, a cast).
  bool expect_operand = true;
  while (!cursor.at_end() && !cursor.is_punct(',')) {
    const tokens::TokenTree& tree = *cursor.peek();
    if (tree.group() != nullptr) {
      // A parenthesized or block operand, call arguments, an index, a
      // struct literal's fields.
      cursor.skip(1);
      expect_operand = false;
    } else if (tree.literal() != nullptr) {
      if (!expect_operand) break;
      cursor.skip(1);
      expect_operand = false;
    } else if (cursor.is_lifetime()) {
      cursor.skip(2);  // a label: `'outer: loop {}`, `break 'outer`
    } else if (const tokens::Ident* ident = tree.ident()) {
      if (!ident->is_raw() && ident->text == "as" && !expect_operand) {
        cursor.skip(1);
        VANTREL_CHECK(skip_type(cursor, Plus::Forbidden));
      } else if (!ident->is_raw() && is_operand_keyword(ident->text)) {
        cursor.skip(1);
        expect_operand = true;
      } else if (!expect_operand) {
        break;
      } else if (ident->is_raw() || is_path_segment(ident->text)) {
        VANTREL_CHECK(skip_path_operand(cursor));
        expect_operand = false;
      } else {
        cursor.skip(1);  // `true`, `false`, and keywords that stand for a value
        expect_operand = false;
      }
    } else if (expect_operand && cursor.is_punct('|')) {
      VANTREL_CHECK(skip_closure_head(cursor));  // the body is the rest
    } else if (expect_operand && cursor.is_punct('<')) {
      VANTREL_CHECK(skip_qualified_self(cursor));
      if (!cursor.is_path_sep()) return cursor.error("expected `::`");
      VANTREL_CHECK(skip_path_operand(cursor));
      expect_operand = false;
    } else if (cursor.is_path_sep()) {
      if (!expect_operand) break;
      VANTREL_CHECK(skip_path_operand(cursor));
      expect_operand = false;
    } else if (cursor.is_punct('?')) {
      cursor.skip(1);
      expect_operand = false;
    } else if (cursor.is_punct('#') && cursor.is_group(Delimiter::Bracket, 1)) {
      cursor.skip(2);  // an attribute on the operand that follows
    } else if (cursor.is_punct(';')) {
      break;
    } else {
      // A binary or prefix operator, `.` of a field or method, a range.
      cursor.skip(operator_length(cursor));
      expect_operand = true;
    }
  }
  return success();
}

bool is_const_argument_start(const Cursor& cursor) {
  return cursor.literal() != nullptr || (cursor.is_punct('-') && cursor.literal(1) != nullptr) ||
         cursor.is_group(Delimiter::Brace) || cursor.is_ident("true") || cursor.is_ident("false");
}

Status skip_const_argument(Cursor& cursor) {
  if (cursor.literal() != nullptr || cursor.is_group(Delimiter::Brace) || cursor.is_ident("true") ||
      cursor.is_ident("false")) {
    cursor.skip(1);
    return success();
  }
  if (cursor.is_punct('-') && cursor.literal(1) != nullptr) {
    cursor.skip(2);
    return success();
  }
  if (cursor.is_path_sep() || (cursor.ident() != nullptr && (cursor.ident()->is_raw() ||
                                                             is_path_segment(cursor.ident()->text)))) {
    return skip_expression_path(cursor);
  }
  return cursor.error("expected a constant: a literal, a path or a block");
}

}  // namespace vantrel::syntax
