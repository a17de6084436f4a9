#include "tokens/print.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "tokens/lexer.hpp"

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

TEST(Print, PrettyForm) {
  const std::string input =
      "#![allow(x)]\n/// A pair.\n#[derive(Debug, Clone)]\n"
      "pub struct Pair<T: Copy> where T: Default { a: u8, pub b: Vec<T>, }\n"
      "impl<T> Pair<T> { fn f(&self) -> u8 { if self.a > 0 { self.a } else { 1 } } fn g() {} }\n"
      "const _: () = { let x = [1, 2]; foo!(x); m::n::<u8>(x.0.1); };";
  const std::string expected =
      "#![allow(x)]\n"
      "#[doc = \" A pair.\"]\n"
      "#[derive(Debug, Clone)]\n"
      "pub struct Pair < T: Copy > where T: Default {\n"
      "  a: u8,\n"
      "  pub b: Vec < T >,\n"
      "}\n"
      "impl < T > Pair < T > {\n"
      "  fn f(& self) -> u8 {\n"
      "    if self.a > 0 {\n"
      "      self.a\n"
      "    } else {\n"
      "      1\n"
      "    }\n"
      "  }\n"
      "  fn g() {}\n"
      "}\n"
      "const _: () = {\n"
      "  let x = [1, 2];\n"
      "  foo!(x);\n"
      "  m::n::< u8 > (x.0.1);\n"
      "};\n";
  const TokenStream tokens = lexed(input);
  EXPECT_EQ(to_pretty_string(tokens), expected);
  EXPECT_TRUE(same_tokens(lexed(expected), tokens));
}

TEST(Print, PrettyFormKeepsSpacingThatMatters) {
  // Each input is a place where dropping or adding a space would change the
  // tokens: joint runs, `1.` before a space, lifetimes, `, ;` after punctuation.
  const std::vector<std::string> inputs = {
      "x.0 .1", "1. .foo", "a + , b", "a +, b", "&'a T", "x = - 1;", "#[a] # ! [b] #![c]",
      "m! {} , ;", "a::<b>::c", "f(1.).0", "{ a; ; b }", "{ 'a: loop {} }",
  };
  for (const std::string& input : inputs) {
    const TokenStream tokens = lexed(input);
    const std::string pretty = to_pretty_string(tokens);
    EXPECT_TRUE(same_tokens(lexed(pretty), tokens)) << input << "\nprinted:\n" << pretty;
    const std::string compact = to_compact_string(tokens);
    EXPECT_TRUE(same_tokens(lexed(compact), tokens)) << input << "\nprinted: " << compact;
  }
}

}  // namespace
}  // namespace vantrel::tokens
