#include "tokens/print.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "tokens/lexer.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::tokens {
namespace {

TokenStream lexed(std::string_view text) {
  Result<TokenStream> tokens = lex_with_span(text, Span::call_site());
  EXPECT_TRUE(tokens.ok()) << text;
  return tokens.ok() ? std::move(tokens).value() : TokenStream();
}

TEST(Print, CompactForm) {
  struct Case {
    std::string input;
    std::string compact;
  };
  const std::vector<Case> cases = {
      {"a::b", "a :: b"},
      {"fn f<'a>(x: &'a u8) -> u8 {}", "fn f < 'a > (x : & 'a u8) -> u8 {}"},
      {"x+=1;", "x += 1 ;"},
      {"1..2 x.0.1 1.foo 1.", "1 .. 2 x . 0.1 1 . foo 1."},
      {"/// hi", "# [doc = \" hi\"]"},
      {"#![a]", "#! [a]"},
      {"r#type 'r#a b\"x\" r#\"y\"#", "r#type 'r#a b\"x\" r#\"y\"#"},
      {"( [ { } ] )", "([{}])"},
  };
  for (const Case& c : cases) {
    const TokenStream tokens = lexed(c.input);
    const std::string text = to_compact_string(tokens);
    EXPECT_EQ(text, c.compact) << c.input;
    EXPECT_TRUE(same_tokens(lexed(text), tokens)) << c.input;
  }
}

TEST(Print, CompactFormOfBuiltStreams) {
  TokenStream s;
  // `'` alone before a name still prints as a lifetime.
  s.push(make_punct('\'', Spacing::Alone));
  s.push(make_ident("vantrel"));
  // Joint `/` before `/` or `*` must not start a comment.
  s.push(make_punct('/', Spacing::Joint));
  s.push(make_punct('/', Spacing::Joint));
  s.push(make_punct('*', Spacing::Alone));
  TokenStream inner;
  inner.push(make_ident("a"));
  inner.push(make_literal("1"));
  s.push(Group(Delimiter::None, inner));
  s.push(Group(Delimiter::Parenthesis, inner));
  EXPECT_EQ(to_compact_string(s), "'vantrel / / * a 1 (a 1)");
  EXPECT_EQ(to_compact_string(s[6]), "(a 1)");
  EXPECT_EQ(to_compact_string(TokenStream()), "");
}

TEST(Print, PrettyFormSpacesByRoleAndBreaksAtStatements) {
  struct Case {
    std::string input;
    std::string pretty;
  };
  const std::vector<Case> cases = {
      // Paths and generic arguments are tight; `<` of a qualified path too.
      {"static C : std :: cell :: Cell < u32 > = Cell :: new (0) ;",
       "static C: std::cell::Cell<u32> = Cell::new(0);\n"},
      {"impl < 'a , 'vantrel : 'a > vantrel :: Vantrel < 'vantrel > for A < 'a > { }",
       "impl<'a, 'vantrel: 'a> vantrel::Vantrel<'vantrel> for A<'a> {}\n"},
      {"f (& [< u8 as vantrel :: Vantrel > :: size_hint (depth)])",
       "f(&[<u8 as vantrel::Vantrel>::size_hint(depth)])\n"},
      {"let v : Vec < Vec < u8 >> = Vec :: < Box < dyn Fn (u8) -> u8 > > :: new () ;",
       "let v: Vec<Vec<u8>> = Vec::<Box<dyn Fn(u8) -> u8>>::new();\n"},
      {"fn f < T : ? Sized + 'a > (t : & 'a T , p : * const u8) -> Option < usize > where T : Copy , { }",
       "fn f<T: ?Sized + 'a>(t: &'a T, p: *const u8) -> Option<usize>\nwhere\n    T: Copy,\n{}\n"},
      // Comparisons and shifts are binary operators, spaced.
      {"let t = a < b && c > d || 1 < x ; let s = (n * 8u64) >> 32 ;",
       "let t = a < b && c > d || 1 < x;\nlet s = (n * 8u64) >> 32;\n"},
      // Unary operators, `?`, closure bars and macro calls hug their operand.
      {"x = f (| count | count . get ()) ? ; g (& mut u , - 1 , ! b , * p , y ? as u32) ;",
       "x = f(|count| count.get())?;\ng(&mut u, -1, !b, *p, y? as u32);\n"},
      {"let r = (|| { 1 }) () ; move | a , b | a + b",
       "let r = (|| {\n    1\n})();\nmove |a, b| a + b\n"},
      {"std :: thread_local ! { static C : u8 = 0 ; } foo ! (x) ; v ! [1]",
       "std::thread_local! {\n    static C: u8 = 0;\n}\nfoo!(x);\nv![1]\n"},
      // Attributes end their line; keywords keep a space before a group.
      {"# [inline] # ! [allow (x)] pub (crate) fn g () { match (a , b) { } }",
       "#[inline]\n#![allow(x)]\npub(crate) fn g() {\n    match (a, b) {}\n}\n"},
      // Struct-expression fields and match arms each on their own line.
      {"match x { 0 => A { a : 1 , b : [0 ; 4] } , _ => { } 'l : loop { break 'l ; } }",
       "match x {\n    0 => A {\n        a: 1,\n        b: [0; 4]\n    },\n    _ => {}\n    'l: loop {\n"
       "        break 'l;\n    }\n}\n"},
      {"if a { } else if b { x } else { }", "if a {} else if b {\n    x\n} else {}\n"},
      // Ranges are tight, but a dot after a number keeps its space.
      {"for i in 0 .. n { } let y = t . 0 . 1 . max (1 ..= 2) ; S { .. Default :: default () }",
       "for i in 0..n {}\nlet y = t.0 .1 .max(1..=2);\nS {\n    ..Default::default()\n}\n"},
  };
  for (const Case& c : cases) {
    const TokenStream tokens = lexed(c.input);
    const std::string pretty = to_pretty_string(tokens);
    EXPECT_EQ(pretty, c.pretty) << c.input;
    EXPECT_TRUE(same_tokens_ignoring_spacing(lexed(pretty), tokens)) << c.input;
  }
}

TEST(Print, PrettyFormKeepsSpacingThatMatters) {
  // Each input is a place where dropping or adding a space would change the
  // tokens: `1.` before a space, tuple indices, lifetimes, comments, raw
  // identifiers and literal prefixes and suffixes.
  const std::vector<std::string> inputs = {
      "x.0 .1", "1. .foo", "a + , b", "a +, b", "&'a T", "x = - 1;", "#[a] # ! [b] #![c]",
      "m! {} , ;", "a::<b>::c", "f(1.).0", "{ a; ; b }", "{ 'a: loop {} }",
      "a / /b", "a / *b", "r #x", "b 'c'", "1 u8", "'a '_'", "1 .. 2", "1. .. 2", "\"s\" .len()",
      "x .0 .1", "a < b > c", "a < - 1 > b", "f::<-1>()", "<<T as A>::B as C>::D", "|x| | y |",
  };
  for (const std::string& input : inputs) {
    const TokenStream tokens = lexed(input);
    const std::string pretty = to_pretty_string(tokens);
    EXPECT_TRUE(same_tokens_ignoring_spacing(lexed(pretty), tokens)) << input << "\nprinted:\n" << pretty;
    const std::string compact = to_compact_string(tokens);
    EXPECT_TRUE(same_tokens(lexed(compact), tokens)) << input << "\nprinted: " << compact;
  }
}

}  // namespace
}  // namespace vantrel::tokens
