// Blocks and their statements, for the blocks inside the expressions of a
// type definition: `let` statements, items, expression statements. Every
// item is checked as the compiler's parser checks it: functions, type
// definitions, constants, statics, `use`, type aliases, `impl` and `trait`
// with their associated items, modules, `extern` blocks and crates; a macro
// definition's body is tokens.

#include "syntax/statements.hpp"

#include "syntax/attributes.hpp"
#include "syntax/expressions.hpp"
#include "syntax/generics.hpp"
#include "syntax/item.hpp"
#include "syntax/patterns.hpp"
#include "syntax/types.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Status;
using tokens::success;

namespace {

// `=` alone, not `==` or `=>`.
bool at_single_eq(const Cursor& cursor) {
  return cursor.is_punct('=') && !(cursor.is_joint_punct('=') && (cursor.is_punct('=', 1) || cursor.is_punct('>', 1)));
}

Status expect_statement_block(Cursor& cursor) {
  if (!cursor.is_group(Delimiter::Brace)) return cursor.error("expected `{`");
  return skip_block(cursor);
}

Status expect_semicolon(Cursor& cursor) {
  if (!cursor.is_punct(';')) return cursor.error("expected `;`");
  cursor.skip(1);
  return success();
}

// The keywords before `fn`: `const`, `async`, `unsafe`, `safe`, `extern "C"`.
std::size_t function_qualifiers_length(const Cursor& cursor) {
  std::size_t n = 0;
  while (true) {
    if (cursor.is_ident("const", n) || cursor.is_ident("async", n) || cursor.is_ident("unsafe", n) ||
        cursor.is_ident("safe", n)) {
      ++n;
    } else if (cursor.is_ident("extern", n)) {
      n += cursor.literal(n + 1) != nullptr ? 2 : 1;
    } else {
      return n;
    }
  }
}

// Does an item begin here, after its attributes and visibility?
bool at_item_keyword(const Cursor& cursor) {
  const tokens::Ident* ident = cursor.ident();
  if (ident == nullptr || ident->is_raw()) return false;
  const std::string_view text = ident->text;
  if (text == "struct" || text == "enum" || text == "impl" || text == "trait" || text == "mod" || text == "type") {
    return true;
  }
  if (text == "use") return !cursor.is_punct('|', 1);  // `use || x` is a closure
  if (cursor.is_ident("fn", function_qualifiers_length(cursor))) return true;
  if (text == "extern") return cursor.is_ident("crate", 1) || cursor.is_group(Delimiter::Brace, 1) ||
                               (cursor.literal(1) != nullptr && cursor.is_group(Delimiter::Brace, 2));
  if (text == "union" || text == "auto") return cursor.ident(1) != nullptr;
  if (text == "macro_rules") return cursor.is_punct('!', 1) && cursor.ident(2) != nullptr;
  if (text == "static") return cursor.is_name(1) || cursor.is_ident("mut", 1);
  if (text == "const") return cursor.is_name(1) || cursor.is_ident("_", 1);
  if (text == "unsafe") {
    return cursor.is_ident("impl", 1) || cursor.is_ident("trait", 1) || cursor.is_ident("extern", 1) ||
           cursor.is_ident("auto", 1);
  }
  return false;
}

bool at_item(const Cursor& cursor) {
  if (cursor.is_ident("pub")) return true;
  return at_item_keyword(cursor);
}

// Up to the item's body in braces or its `;`, outside generic arguments
// (`struct S<const N: usize = { 1 }>;`); `through_semicolon` for items
// whose braces are no body (`const C: u8 = { 1 };`).
Status skip_to_item_end(Cursor& cursor, bool through_semicolon) {
  std::size_t angles = 0;
  while (!cursor.at_end()) {
    if (cursor.is_punct('<')) {
      ++angles;
    } else if (cursor.is_punct('>') && angles > 0 &&
               !(cursor.position() > 0 && cursor.stream()[cursor.position() - 1].is_punct('-'))) {
      --angles;
    } else if (angles == 0 && cursor.is_punct(';')) {
      cursor.skip(1);
      return success();
    }
    const bool body = angles == 0 && cursor.is_group(Delimiter::Brace);
    cursor.skip(1);
    if (body && !through_semicolon) return success();
  }
  return cursor.error("expected `;` or `{`");
}

// A function's parameters: `self` first, then `pattern: Type`, or `...`.
Status skip_function_parameters(Cursor& cursor) {
  const tokens::Group* group = cursor.group();
  if (group == nullptr || group->delimiter != Delimiter::Parenthesis) return cursor.error("expected `(`");
  Cursor inner = cursor.enter(*group);
  cursor.skip(1);
  bool first = true;
  while (!inner.at_end()) {
    VANTREL_CHECK(parse_outer_attributes(inner));
    if (self_parameter_length(inner) != 0) {
      VANTREL_CHECK(skip_self_parameter(inner, first));
    } else if (inner.is_joint_punct('.') && inner.is_joint_punct('.', 1) && inner.is_punct('.', 2)) {
      inner.skip(3);
    } else {
      VANTREL_CHECK(skip_pattern(inner, TopAlternatives::Forbidden));
      if (!inner.is_colon()) return inner.error("expected `:`");
      inner.skip(1);
      if (inner.is_joint_punct('.') && inner.is_joint_punct('.', 1) && inner.is_punct('.', 2)) {
        inner.skip(3);
      } else {
        VANTREL_CHECK(skip_type(inner, Plus::Allowed));
      }
    }
    first = false;
    if (inner.at_end()) break;
    if (!inner.is_punct(',')) return inner.error("expected `,` or `)`");
    inner.skip(1);
  }
  return success();
}

// `const unsafe fn name<T>(params) -> Type where ... { body }`, or `;`.
Status skip_function(Cursor& cursor) {
  while (!cursor.is_ident("fn")) {
    const bool abi = cursor.is_ident("extern") && cursor.literal(1) != nullptr;
    cursor.skip(1);
    if (abi) VANTREL_CHECK(skip_abi(cursor));
  }
  cursor.skip(1);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  cursor.skip(1);
  VANTREL_CHECK(parse_generics(cursor));
  VANTREL_CHECK(skip_function_parameters(cursor));
  if (cursor.is_arrow()) {
    cursor.skip(2);
    VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  }
  VANTREL_CHECK(parse_where_clause(cursor));
  if (cursor.is_punct(';')) {
    cursor.skip(1);
    return success();
  }
  return expect_statement_block(cursor);
}

// `const NAME: Type = value;`, `static mut NAME: Type = value;`.
Status skip_constant(Cursor& cursor) {
  const bool is_static = cursor.is_ident("static");
  cursor.skip(1);
  if (is_static && cursor.is_ident("mut")) cursor.skip(1);
  if (!cursor.is_name() && !(!is_static && cursor.is_ident("_"))) return cursor.error("expected an identifier");
  cursor.skip(1);
  if (!cursor.is_colon()) return cursor.error("expected `:`");
  cursor.skip(1);
  VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  if (at_single_eq(cursor)) {
    cursor.skip(1);
    VANTREL_CHECK(skip_expression(cursor));
  }
  return expect_semicolon(cursor);
}

// A `use` tree: `a::b`, `a::b as c`, `a::*`, `a::{b, c::d}`, `::a`.
Status skip_use_tree(Cursor& cursor) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  if (cursor.is_path_sep()) cursor.skip(2);
  while (true) {
    if (cursor.is_punct('*')) {
      cursor.skip(1);
      return success();
    }
    if (const tokens::Group* group = cursor.group(); group != nullptr && group->delimiter == Delimiter::Brace) {
      Cursor inner = cursor.enter(*group);
      cursor.skip(1);
      while (!inner.at_end()) {
        VANTREL_CHECK(skip_use_tree(inner));
        if (inner.at_end()) break;
        if (!inner.is_punct(',')) return inner.error("expected `,` or `}`");
        inner.skip(1);
      }
      return success();
    }
    const tokens::Ident* segment = cursor.ident();
    if (segment == nullptr || (!segment->is_raw() && !is_path_segment(segment->text, cursor.edition()))) {
      return cursor.error("expected an identifier, `*` or `{`");
    }
    cursor.skip(1);
    if (!cursor.is_path_sep()) break;
    cursor.skip(2);
  }
  if (cursor.is_ident("as")) {
    cursor.skip(1);
    if (!cursor.is_name() && !cursor.is_ident("_")) return cursor.error("expected an identifier or `_`");
    cursor.skip(1);
  }
  return success();
}

// `type Name<T>: Bounds where ... = Type;`
Status skip_type_alias(Cursor& cursor) {
  cursor.skip(1);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  cursor.skip(1);
  VANTREL_CHECK(parse_generics(cursor));
  if (cursor.is_colon()) {
    cursor.skip(1);
    VANTREL_CHECK(parse_bounds(cursor));
  }
  VANTREL_CHECK(parse_where_clause(cursor));
  if (at_single_eq(cursor)) {
    cursor.skip(1);
    VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  }
  VANTREL_CHECK(parse_where_clause(cursor));
  return expect_semicolon(cursor);
}

Status skip_item(Cursor& cursor);

// `name!(...);`, `name! { ... }`: a macro call where an item stands.
bool at_item_macro_call(const Cursor& cursor) {
  std::size_t n = cursor.is_path_sep() ? 2 : 0;
  while (cursor.ident(n) != nullptr && cursor.is_path_sep(n + 1)) n += 3;
  return cursor.ident(n) != nullptr && cursor.is_punct('!', n + 1) && !cursor.is_punct('=', n + 2) &&
         cursor.group(n + 2) != nullptr;
}

Status skip_item_macro_call(Cursor& cursor) {
  while (!cursor.is_punct('!')) cursor.skip(1);
  cursor.skip(1);
  const bool braces = cursor.is_group(Delimiter::Brace);
  cursor.skip(1);
  if (braces) return success();
  return expect_semicolon(cursor);
}

// Inner attributes, then the items of a braced body (the cursor is at the
// group), each read by `item` after its outer attributes.
Status skip_item_body(Cursor& cursor, Status (*item)(Cursor&)) {
  if (!cursor.is_group(Delimiter::Brace)) return cursor.error("expected `{`");
  Cursor inner = cursor.enter(*cursor.group());
  cursor.skip(1);
  while (inner.is_punct('#') && inner.is_punct('!', 1)) VANTREL_CHECK(parse_attribute(inner));
  while (!inner.at_end()) {
    VANTREL_CHECK(parse_outer_attributes(inner));
    if (inner.at_end()) return inner.error("expected an item after the attributes");
    VANTREL_CHECK(item(inner));
  }
  return success();
}

// One item of an `impl` or `trait` body, or of an `extern` block: a
// function (its body optional), a constant, a static, a type, a macro call.
Status skip_associated_item(Cursor& cursor) {
  VANTREL_CHECK(parse_visibility(cursor));
  if (cursor.is_ident("default") && cursor.ident(1) != nullptr) cursor.skip(1);
  if (cursor.is_ident("fn", function_qualifiers_length(cursor))) return skip_function(cursor);
  if (cursor.is_ident("const") || cursor.is_ident("static")) {
    if (cursor.is_ident("unsafe", 1) || cursor.is_ident("safe", 1)) return cursor.error("expected an identifier");
    return skip_constant(cursor);
  }
  if ((cursor.is_ident("safe") || cursor.is_ident("unsafe")) && cursor.is_ident("static", 1)) {
    cursor.skip(1);
    return skip_constant(cursor);
  }
  if (cursor.is_ident("type")) return skip_type_alias(cursor);
  if (at_item_macro_call(cursor)) return skip_item_macro_call(cursor);
  return cursor.error("expected an associated item");
}

// `impl<T> Trait for Type where ... { items }`, `impl Type { items }`, at
// `impl` (after any `unsafe`).
Status skip_impl(Cursor& cursor) {
  cursor.skip(1);
  if (cursor.is_punct('<') && (cursor.is_lifetime(1) || cursor.is_punct('>', 1) || cursor.is_ident("const", 1) ||
                               (cursor.is_name(1) && (cursor.is_colon(2) || cursor.is_punct(',', 2) ||
                                                      cursor.is_punct('>', 2) || cursor.is_punct('=', 2))) ||
                               cursor.is_punct('#', 1))) {
    VANTREL_CHECK(parse_generics(cursor));
  }
  if (cursor.is_ident("const")) cursor.skip(1);
  if (cursor.is_punct('!')) cursor.skip(1);
  VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  if (cursor.is_ident("for")) {
    cursor.skip(1);
    VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  }
  VANTREL_CHECK(parse_where_clause(cursor));
  return skip_item_body(cursor, skip_associated_item);
}

// `trait Name<T>: Bounds where ... { items }` or the alias
// `trait Name<T> = Bounds;`, at `trait` (after any `unsafe` and `auto`).
Status skip_trait(Cursor& cursor) {
  cursor.skip(1);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  cursor.skip(1);
  VANTREL_CHECK(parse_generics(cursor));
  if (cursor.is_colon()) {
    cursor.skip(1);
    VANTREL_CHECK(parse_bounds(cursor));
  } else if (at_single_eq(cursor)) {
    cursor.skip(1);
    VANTREL_CHECK(parse_bounds(cursor));
    VANTREL_CHECK(parse_where_clause(cursor));
    return expect_semicolon(cursor);
  }
  VANTREL_CHECK(parse_where_clause(cursor));
  return skip_item_body(cursor, skip_associated_item);
}

// An item of a module's body: what a block may hold besides statements.
Status skip_module_item(Cursor& cursor) {
  if (at_item_macro_call(cursor)) return skip_item_macro_call(cursor);
  return skip_item(cursor);
}

// `mod name;` or `mod name { items }`, at `mod` (after any `unsafe`).
Status skip_module(Cursor& cursor) {
  cursor.skip(1);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  cursor.skip(1);
  if (cursor.is_punct(';')) {
    cursor.skip(1);
    return success();
  }
  return skip_item_body(cursor, skip_module_item);
}

// `extern crate name as alias;`, `extern "C" { items }`, at `extern`.
Status skip_extern(Cursor& cursor) {
  cursor.skip(1);
  if (cursor.is_ident("crate")) {
    cursor.skip(1);
    if (!cursor.is_name() && !cursor.is_ident("self")) return cursor.error("expected an identifier");
    cursor.skip(1);
    if (cursor.is_ident("as")) {
      cursor.skip(1);
      if (!cursor.is_name() && !cursor.is_ident("_")) return cursor.error("expected an identifier or `_`");
      cursor.skip(1);
    }
    return expect_semicolon(cursor);
  }
  if (cursor.literal() != nullptr) VANTREL_CHECK(skip_abi(cursor));
  return skip_item_body(cursor, skip_associated_item);
}

// `macro_rules! name { ... }`, or with `( ... )` or `[ ... ]` and `;`.
Status skip_macro_rules(Cursor& cursor) {
  cursor.skip(2);
  if (!cursor.is_name()) return cursor.error("expected an identifier");
  cursor.skip(1);
  const tokens::Group* body = cursor.group();
  if (body == nullptr || body->delimiter == Delimiter::None) return cursor.error("expected `{`, `(` or `[`");
  cursor.skip(1);
  if (body->delimiter == Delimiter::Brace) return success();
  return expect_semicolon(cursor);
}

// An item in a block, after its attributes.
Status skip_item(Cursor& cursor) {
  const std::size_t start = cursor.position();
  VANTREL_CHECK(parse_visibility(cursor));
  if (cursor.is_ident("struct") || cursor.is_ident("enum") || (cursor.is_ident("union") && cursor.ident(1))) {
    // The same grammar as the definition the derive reads.
    VANTREL_CHECK(skip_to_item_end(cursor, false));
    VANTREL_CHECK(parse_input_item(cursor.stream().slice(start, cursor.position()), cursor.edition()));
    return success();
  }
  if (cursor.is_ident("fn", function_qualifiers_length(cursor))) return skip_function(cursor);
  if ((cursor.is_ident("const") || cursor.is_ident("static")) && !cursor.is_ident("fn", 1) &&
      (cursor.is_name(1) || cursor.is_ident("_", 1) || cursor.is_ident("mut", 1))) {
    return skip_constant(cursor);
  }
  if (cursor.is_ident("use")) {
    cursor.skip(1);
    VANTREL_CHECK(skip_use_tree(cursor));
    return expect_semicolon(cursor);
  }
  if (cursor.is_ident("type")) return skip_type_alias(cursor);
  if (!at_item_keyword(cursor)) return cursor.error("expected an item after the visibility");
  if (cursor.is_ident("unsafe")) cursor.skip(1);
  if (cursor.is_ident("impl")) return skip_impl(cursor);
  if (cursor.is_ident("auto")) cursor.skip(1);
  if (cursor.is_ident("trait")) return skip_trait(cursor);
  if (cursor.is_ident("mod")) return skip_module(cursor);
  if (cursor.is_ident("extern")) return skip_extern(cursor);
  if (cursor.is_ident("macro_rules")) return skip_macro_rules(cursor);
  return cursor.error("expected an item");
}

// `let pattern: Type = value else { ... };`
Status parse_let_statement(Cursor& cursor) {
  cursor.skip(1);
  VANTREL_CHECK(skip_pattern(cursor, TopAlternatives::Forbidden));
  if (cursor.is_colon()) {
    cursor.skip(1);
    VANTREL_CHECK(skip_type(cursor, Plus::Allowed));
  }
  if (at_single_eq(cursor)) {
    cursor.skip(1);
    VANTREL_CHECK(skip_expression(cursor));
    if (cursor.is_ident("else")) {
      if (cursor.stream()[cursor.position() - 1].is_group(Delimiter::Brace)) {
        return cursor.error("a `let` ... `else` statement cannot have `}` right before `else`");
      }
      cursor.skip(1);
      VANTREL_CHECK(expect_statement_block(cursor));
    }
  }
  return expect_semicolon(cursor);
}

}  // namespace

Status skip_block(Cursor& cursor) {
  NestingGuard guard(cursor);
  if (!guard.ok()) return guard.error();
  Cursor inner = cursor.enter(*cursor.group());
  cursor.skip(1);
  while (inner.is_punct('#') && inner.is_punct('!', 1)) VANTREL_CHECK(parse_attribute(inner));
  while (!inner.at_end()) {
    if (inner.is_punct(';')) {
      inner.skip(1);
      continue;
    }
    VANTREL_CHECK(parse_outer_attributes(inner));
    if (inner.is_ident("let")) {
      VANTREL_CHECK(parse_let_statement(inner));
      continue;
    }
    if (at_item(inner)) {
      VANTREL_CHECK(skip_item(inner));
      continue;
    }
    bool block_like = false;
    VANTREL_CHECK(skip_statement_expression(inner, &block_like));
    if (inner.at_end()) break;
    if (inner.is_punct(';')) {
      inner.skip(1);
    } else if (!block_like) {
      return inner.error("expected `;` or `}`");
    }
  }
  return success();
}

}  // namespace vantrel::syntax
