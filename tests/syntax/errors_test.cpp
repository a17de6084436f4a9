// Input that is no type definition fails at the first token that does not
// fit, with a message that says what was expected there.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support.hpp"
#include "syntax/cursor.hpp"
#include "syntax/item.hpp"

namespace vantrel::syntax {
namespace {

using testing::lex;
using testing::span_text;

struct ErrorCase {
  const char* input;
  const char* message;
  const char* at;  // the source text of the token the error points at
};

// At the end of a group the error points at the whole group; at the end of
// the input, at its last token.
const ErrorCase kErrors[] = {
    {"fn f() {}", "expected `struct`, `enum` or `union`", "fn"},
    {"pub", "expected `struct`, `enum` or `union`", "pub"},
    {"", "expected `struct`, `enum` or `union`", "<call site>"},
    {"struct S; x", "unexpected token after the type definition", "x"},
    {"struct S {} ;", "unexpected token after the type definition", ";"},
    {"struct 3 {}", "expected an identifier", "3"},
    {"struct fn {}", "expected an identifier", "fn"},
    {"struct S", "expected `{`, `(` or `;`", "S"},
    {"struct S = 1;", "expected `{`, `(` or `;`", "="},
    {"struct S(u8)", "expected `where` or `;`", "(u8)"},
    {"struct S<T>(T) where T: Clone", "expected `;`", "Clone"},
    {"struct S<T> where T: Clone = 1;", "expected `{` or `;`", "="},
    {"enum E;", "expected `where` or `{`", ";"},
    {"union U(u8);", "expected `where` or `{`", "(u8)"},
    // Fields and variants.
    {"struct S { a: }", "expected a type", "{ a: }"},
    {"struct S { a u8 }", "expected `:`", "u8"},
    {"struct S { a: u8 b: u8 }", "expected `,` or `}`", "b"},
    {"struct S { #[a] }", "expected a field name", "{ #[a] }"},
    {"struct S { pub }", "expected a field name", "{ pub }"},
    {"struct S(u8 u16);", "expected `,` or `)`", "u16"},
    {"struct S { a: &dyn A + Send }", "expected `,` or `}`", "+"},
    {"enum E { 1 }", "expected a variant name", "1"},
    {"enum E { A B }", "expected `,` or `}`", "B"},
    {"enum E { A = }", "expected an expression", "{ A = }"},
    {"enum E { A = 1 2 }", "expected `,` or `}`", "2"},
    {"enum E { A = f::<u8 }", "expected `,` or `>`", "{ A = f::<u8 }"},
    {"enum E { A = |a, b }", "expected `,` or `|`", "{ A = |a, b }"},
    {"enum E { A = x as }", "expected a type", "{ A = x as }"},
    // Generics and where clauses.
    {"struct S<T { a: T }", "expected `,` or `>`", "{ a: T }"},
    {"struct S<3> {}", "expected a lifetime, type or const parameter", "3"},
    {"struct S<const N> {}", "expected `:`", ">"},
    {"struct S<const 1: u8> {}", "expected an identifier", "1"},
    {"struct S<const N: u8 = *> {}", "expected a constant: a literal, a path or a block", "*"},
    {"struct S<T = > {}", "expected a type", ">"},
    {"struct S<T: Clone Copy> {}", "expected `,` or `>`", "Copy"},
    {"struct S<T: ?> {}", "expected a trait or a lifetime", ">"},
    {"struct S<T> where T {}", "expected `:`", "{}"},
    {"struct S<'a> where 'a {}", "expected `:`", "{}"},
    // Types.
    {"struct S { a: *u8 }", "expected `const` or `mut`", "u8"},
    {"struct S { a: [u8; ] }", "expected an expression", "[u8; ]"},
    {"struct S { a: [u8, 2] }", "expected `;` or `]`", ","},
    {"struct S { a: [u8; 1, 2] }", "expected `]`", ","},
    {"struct S { a: (u8 u16) }", "expected `,` or `)`", "u16"},
    {"struct S { a: fn u8 }", "expected `(`", "u8"},
    {"struct S { a: extern \"C\" u8 }", "expected `fn`", "u8"},
    {"struct S { a: <T as Tr> }", "expected `::`", "{ a: <T as Tr> }"},
    {"struct S { a: <T Tr>::A }", "expected `as` or `>`", "Tr"},
    {"struct S { a: dyn + }", "expected a path on the left-hand side of `+`", "+"},
    {"struct S { a: Vec<u8 }", "expected `,` or `>`", "{ a: Vec<u8 }"},
    {"struct S { a: a::3 }", "expected an identifier", "3"},
    {"struct S { a: { 1 } }", "expected a type", "{ 1 }"},
    {"struct S { a: 1 }", "expected a type", "1"},
    {"struct S { a: where }", "expected a type", "where"},
    {"struct S { a: Fn(u8 u8) }", "expected `,` or `)`", "u8"},
    // Attributes and visibility.
    {"#[] struct S;", "expected an attribute path", "[]"},
    {"#[a b] struct S;", "expected `=`, `(`, `[`, `{` or the end of the attribute", "b"},
    {"#[a = ] struct S;", "expected a value after `=`", "[a = ]"},
    {"#[a(b) c] struct S;", "unexpected token after the attribute's arguments", "c"},
    {"#![a] struct S;", "an inner attribute is not permitted here", "#"},
    {"# struct S;", "expected `[`", "struct"},
    {"pub(in) struct S;", "expected an identifier", "(in)"},
    {"pub(in a b) struct S;", "expected `)`", "b"},
};

TEST(ParseErrors, PointAtTheFirstTokenThatDoesNotFit) {
  for (const ErrorCase& row : kErrors) {
    SCOPED_TRACE(row.input);
    tokens::Result<InputItem> item = parse_input_item(lex(row.input));
    ASSERT_FALSE(item.ok());
    EXPECT_EQ(item.error().message, row.message);
    EXPECT_EQ(span_text(item.error().start), row.at);
    EXPECT_EQ(item.error().end, item.error().start);
  }
}

// Deep nesting of every recursive construct that needs no group fails
// cleanly at the limit; the same shapes a little less deep parse.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested(std::size_t depth, const std::string& open, const std::string& middle,
                   const std::string& close, const std::string& before = "struct S { a: ",
                   const std::string& after = " }") {
  return before + repeat(open, depth) + middle + repeat(close, depth) + after;
}

TEST(ParseErrors, NestingBeyondTheLimitFailsWithoutDeepRecursion) {
  const std::string too_deep = "the input nests deeper than " + std::to_string(kMaxNestingDepth) + " levels";
  struct Shape {
    const char* open;
    const char* middle;
    const char* close;
    const char* before;
    const char* after;
  };
  const Shape shapes[] = {
      {"&", "u8", "", "struct S { a: ", " }"},
      {"*const ", "u8", "", "struct S { a: ", " }"},
      {"Vec<", "u8", ">", "struct S { a: ", " }"},
      {"Box<dyn Tr<", "u8", ">>", "struct S { a: ", " }"},
      {"<T as Tr<", "u8", ">>::A", "struct S { a: ", " }"},
      {"fn() -> ", "u8", "", "struct S { a: ", " }"},
      {"A<B=", "u8", ">", "struct S { a: ", " }"},
      {"Tr<for<'a> ", "X", ">", "struct S<T: ", "> {}"},
      {"f::<Vec<", "u8", ">>", "enum E { A = ", " }"},
      {"<", "T", " as A>::B", "enum E { A = ", " }"},
      // Expressions and patterns.
      {"|x| ", "1", "", "enum E { A = ", " }"},
      {"return ", "1", "", "enum E { A = ", " }"},
      {"x = ", "1", "", "enum E { A = ", " }"},
      {"if a {} else ", "{}", "", "enum E { A = ", " }"},
      {"&", "a", "", "enum E { A = match x { ", " => 1 } }"},
      {"box ", "a", "", "enum E { A = match x { ", " => 1 } }"},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.open);
    const std::string shallow =
        nested(kMaxNestingDepth / 4, shape.open, shape.middle, shape.close, shape.before, shape.after);
    tokens::Result<InputItem> ok = parse_input_item(lex(shallow));
    EXPECT_TRUE(ok.ok()) << ok.error().message;
    const std::string deep = nested(20000, shape.open, shape.middle, shape.close, shape.before, shape.after);
    tokens::Result<InputItem> failed = parse_input_item(lex(deep));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, too_deep);
  }
}

// A run of prefix operators is read in a loop, at one level of nesting
// however long it is (rustc 1.95 takes 5,000 `-` in a discriminant).
TEST(ParseErrors, PrefixOperatorsTakeNoNestingOfTheirOwn) {
  for (const char* prefix : {"-", "!", "*", "&", "&mut ", "&raw const ", "#[a] "}) {
    SCOPED_TRACE(prefix);
    const std::string deep = nested(20000, prefix, "1", "", "enum E { A = ", " }");
    tokens::Result<InputItem> parsed = parse_input_item(lex(deep));
    EXPECT_TRUE(parsed.ok()) << parsed.error().message;
  }
}

// Groups nest without the lexer's limit when the stream comes from the
// compiler; parentheses and brackets in types still stop at the limit.
TEST(ParseErrors, NestedGroupsBeyondTheLimitFail) {
  for (tokens::Delimiter delimiter : {tokens::Delimiter::Parenthesis, tokens::Delimiter::Bracket}) {
    tokens::TokenStream type = lex("u8");
    for (int i = 0; i < 1000; ++i) {
      tokens::TokenStream outer;
      outer.push(tokens::Group(delimiter, std::move(type)));
      type = std::move(outer);
    }
    tokens::Result<Type> parsed = parse_type(type);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().message.find("nests deeper than"), std::string::npos);
  }
}

// `$crate`, which a declarative macro may write where a name belongs, only
// begins paths: as a name it fails at its own token, where the compiler
// reports "expected identifier, found reserved identifier `$crate`" (a macro
// writing `pub struct $crate;`, through rustc), and a path that begins with
// it is a type.
TEST(ParseErrors, DollarCrateNamesNothing) {
  struct Case {
    const char* definition;  // `__name__` stands for `$crate`
    const char* message;
  };
  const Case cases[] = {
      {"pub struct __name__;", "expected an identifier"},
      {"struct S { __name__: u8 }", "expected a field name"},
      {"enum E { __name__ }", "expected a variant name"},
      {"struct S<__name__>;", "expected a lifetime, type or const parameter"},
      {"struct S(__name__::T);", nullptr},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.definition);
    tokens::TokenStream input;
    std::function<tokens::TokenStream(const tokens::TokenStream&)> swap = [&](const tokens::TokenStream& stream) {
      tokens::TokenStream out;
      for (const tokens::TokenTree& tree : stream) {
        if (tree.is_ident("__name__")) {
          out.push(tokens::make_ident("$crate", tree.span()));
        } else if (const tokens::Group* group = tree.group()) {
          out.push(tokens::Group(group->delimiter, swap(group->stream()), group->span));
        } else {
          out.push(tree);
        }
      }
      return out;
    };
    tokens::Result<InputItem> item = parse_input_item(swap(lex(row.definition)));
    if (row.message == nullptr) {
      EXPECT_TRUE(item.ok()) << item.error().message;
      continue;
    }
    ASSERT_FALSE(item.ok());
    EXPECT_EQ(item.error().message, row.message);
    EXPECT_EQ(span_text(item.error().start), "__name__");
  }
}

}  // namespace
}  // namespace vantrel::syntax
