/*
 * Turns short source texts into token streams and compares them with a written form of the
 * expected tokens, or with the exact message and byte range of the expected error. Most tests are
 * tables of input and result that go through `expect_lexes`, where a refused input also comes back
 * as text, so both outcomes fit in one table. The error table and the span tests instead lex a
 * file from a source map, because they need to turn spans back into positions. The last test
 * covers lexing with one given span, which needs no map.
 */
#include "tokens/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"
#include "tool_only/source_map.hpp"

namespace vantrel::tokens {
namespace {

using testing::describe;
using testing::describe_lexed;

// In the written form, `~` after a punctuation character means that it is joint with the next one,
// and `«»` encloses a literal. Thus `a::b` is `a :~ : b` and `-1` is `- «1»`. Groups appear within
// their own delimiters.
struct LexCase {
  std::string input;
  std::string tokens;  // as `describe` writes them
};

// The check is not fatal, so one wrong row does not hide the rows after it.
void expect_lexes(const std::vector<LexCase>& cases) {
  for (const LexCase& c : cases) {
    EXPECT_EQ(describe_lexed(c.input), c.tokens) << "input: " << c.input;
  }
}

// The lexer gives keywords no special treatment: `fn`, `self` and `_` come out as identifiers just
// like `foo`. A raw identifier is one token whose text keeps the `r#`.
TEST(Lexer, Identifiers) {
  expect_lexes({
      {"foo _bar Baz9 _", "foo _bar Baz9 _"},
      {"fn self Self crate", "fn self Self crate"},
      {"r#type r#fn r#foo", "r#type r#fn r#foo"},
      {"café переменная 日本語 ñ_1", "café переменная 日本語 ñ_1"},
      {"a\u200Eb\u2028c", "a b c"},  // Unicode whitespace separates
      {"b c r br cr", "b c r br cr"},    // prefixes alone are identifiers
  });
}

// A character is joint when another punctuation character follows it directly, so `..=` becomes
// two joint dots and a lone `=`. White space, a comment, a delimiter or a lifetime's quote in
// between or next makes it stand alone. The quote of a lifetime is itself joint with the name
// after it.
TEST(Lexer, PunctuationSpacing) {
  expect_lexes({
      {"a::b", "a :~ : b"},
      {"x += 1", "x +~ = «1»"},
      {"a -> b => c", "a -~ > b =~ > c"},
      {"..= ... ..", ".~ .~ = .~ .~ . .~ ."},
      {"a ;; b", "a ;~ ; b"},
      {"<<= >>", "<~ <~ = >~ >"},
      {"+ +", "+ +"},
      {"+/* c */+", "+ +"},      // a comment separates
      {"+// c\n+", "+ +"},
      {"#[a]", "# [a]"},         // a delimiter is no punctuation
      {"#![a]", "#~ ! [a]"},
      {"&'a T", "& '~ a T"},     // a lifetime is no punctuation
      {"$x @ ~ ? ^ % |", "$ x @ ~ ? ^ % |"},
      {"-1", "- «1»"},
      {"a/b", "a / b"},
  });
}

// A quote begins either a character or a lifetime, and what follows the first character decides:
// `'a'` is one literal, while `'a` and `'ab` are a joint quote and an identifier. An escape such
// as `'\''` must be read as a unit, or the literal would end at the escaped quote.
TEST(Lexer, LifetimesAndCharacters) {
  expect_lexes({
      {"'a 'ab", "'~ a '~ ab"},
      {"'static '_", "'~ static '~ _"},
      {"'outer: loop", "'~ outer : loop"},
      {"'r#fn", "'~ r#fn"},
      {"'é", "'~ é"},
      {"'a'", "«'a'»"},
      {R"('\'')", R"(«'\''»)"},
      {R"('"')", R"(«'"'»)"},
      {R"('\u{1F600}')", R"(«'\u{1F600}'»)"},
      {R"('\n' '\x7f' '\0')", R"(«'\n'» «'\x7f'» «'\0'»)"},
      {"'é' '日'", "«'é'» «'日'»"},
      {"' '", "«' '»"},
      {"<'a, 'b>", "< '~ a , '~ b >"},
  });
}

// Literals keep their source text, with escapes left undecoded; the CRLF row is the exception. A
// raw string ends at a quote followed by as many `#` as opened it, so `r##"a"#b"##` runs past the
// inner `"#`. In `"a\\" x` the second backslash is used up by the first, so the quote after it
// closes the string. Letters written directly after a literal join it as a suffix.
TEST(Lexer, StringsAndBytes) {
  expect_lexes({
      {R"("a\"b")", R"(«"a\"b"»)"},
      {R"("a\\" x)", R"(«"a\\"» x)"},
      {"\"multi\nline\"", "«\"multi\nline\"»"},
      {"\"a\r\nb\"", "«\"a\nb\"»"},  // CRLF is read as LF
      {"\"a\\\n  b\"", "«\"a\\\n  b\"»"},
      {R"(r"x\n")", R"(«r"x\n"»)"},
      {R"(r#"a"b"#)", R"(«r#"a"b"#»)"},
      {R"(r##"a"#b"## x)", R"(«r##"a"#b"##» x)"},
      {R"(b'a' b'\xff' b'\'')", R"(«b'a'» «b'\xff'» «b'\''»)"},
      {R"(b"a\xff" br"x" br#"y"#)", R"(«b"a\xff"» «br"x"» «br#"y"#»)"},
      {R"(c"a" cr"b" cr#"c"#)", R"(«c"a"» «cr"b"» «cr#"c"#»)"},
      {R"("a"suffix 'b'_x)", R"(«"a"suffix» «'b'_x»)"},
      {R"("\u{10FFFF}\x7F\0\t\r\'")", R"(«"\u{10FFFF}\x7F\0\t\r\'"»)"},
  });
}

// A dot joins the number before it unless another dot or the start of an identifier follows. So
// `1.` is one literal, but `1..2` is `1`, two dots and `2`, and `1.foo` leaves `1` whole. The
// lexer does not know about field access: `x.0.1` yields the single literal `0.1`, and it is up to
// a parser to read two fields from it.
TEST(Lexer, Numbers) {
  expect_lexes({
      {"0 1 42 1_000u32 0x1f 0xFF_u8 0o17 0b1010_i8", "«0» «1» «42» «1_000u32» «0x1f» «0xFF_u8» «0o17» «0b1010_i8»"},
      {"1.5 1. 1e3 1E-3 2.5E-3f64 0.1e+10 1f32 1_e3", "«1.5» «1.» «1e3» «1E-3» «2.5E-3f64» «0.1e+10» «1f32» «1_e3»"},
      {"1..2", "«1» .~ . «2»"},
      {"1..=2", "«1» .~ .~ = «2»"},
      {"1.foo", "«1» . foo"},
      {"1._x", "«1» . _x"},
      {"x.0.1", "x . «0.1»"},
      {"x.0 .1", "x . «0» . «1»"},
      {"1.0.max(2.)", "«1.0» . max («2.»)"},
      {"1.é", "«1» . é"},
  });
}

TEST(Lexer, GroupsAndComments) {
  expect_lexes({
      {"(a [b {c}]) ()", "(a [b {c}]) ()"},
      {"a /* x /* y */ z */ b", "a b"},
      {"a // c\nb", "a b"},
      {"a /**/ b /***/ c //// d\ne", "a b c e"},
      {"", ""},
      {"  \n\t ", ""},
  });
}

// A doc comment becomes the attribute that it stands for, with its text as a string literal. The
// space after `///` belongs to the text and is kept. Quotes, backslashes and tabs are escaped, and
// so is a combining accent, while a letter such as `é` stays as it is. The `#` is not joint with
// the `!` here, unlike in a written `#![a]`.
TEST(Lexer, DocComments) {
  expect_lexes({
      {"/// hi", R"(# [doc = «" hi"»])"},
      {"//! inner", R"(# ! [doc = «" inner"»])"},
      {"/** block */", R"(# [doc = «" block "»])"},
      {"/*! in /* nested */ */", R"(# ! [doc = «" in /* nested */ "»])"},
      {"///", R"(# [doc = «""»])"},
      {"/// say \"hi\" it's \\", R"(# [doc = «" say \"hi\" it\'s \\"»])"},
      {"/// x\r\nfn", R"(# [doc = «" x"»] fn)"},
      {"/// tab\there", R"(# [doc = «" tab\there"»])"},
      {"/// é\u0301", R"(# [doc = «" é\u{301}"»])"},
      {"///a\n///b", R"(# [doc = «"a"»] # [doc = «"b"»])"},
      {";///a", R"(; # [doc = «"a"»])"},
  });
}

// A first line that begins with `#!` is dropped as a shebang, unless the next thing after white
// space and plain comments is `[`, which makes it an inner attribute. The last row shows that this
// holds at the start alone: after `fn`, the same characters are ordinary punctuation. A byte order
// mark at the start is dropped too.
TEST(Lexer, FileStart) {
  expect_lexes({
      {"#!/usr/bin/env run\nfn", "fn"},
      {"#!\nfn", "fn"},
      {"#![allow(x)]", "#~ ! [allow (x)]"},
      {"#! [x]", "#~ ! [x]"},
      {"#! // c\n /* d */ [x]", "#~ ! [x]"},
      {"#! /// doc\n[x]", "[x]"},  // a doc comment is no whitespace: the line is a shebang
      {"\xEF\xBB\xBF" "fn", "fn"},
      {"fn\n#!/x", "fn #~ !~ / x"},
  });
}

// Prefixes as the compiler's lexer reads them in the 2021 edition: an
// identifier written directly before `#`, `"` or `'` is a reserved prefix
// unless it is one of `b`, `br`, `c`, `cr` and `r` before a literal; a raw
// identifier or raw lifetime is never a prefix; a lifetime is one before `#`.
// Each verdict was taken from the compiler by lexing the row's text inside
// `m!{ ... }` at the crate root, a macro call whose tokens are only lexed:
// `rustc +nightly -Z parse-crate-root-only --edition 2021 --crate-type lib`.
// How the accepted rows split into tokens was read from the compiler too: a
// function-like procedural macro in a scratch crate printed the trees it was
// given for the same text (`r#a#` is `r#a` and `#`).
TEST(Lexer, PrefixesAsTheCompilerReadsThem) {
  // `r#a#b#c` shows the rules at work from left to right: `r#a` is raw and so no prefix, the next
  // `#` stands alone, and then `b` directly before `#` is refused. In `r#1` no identifier can
  // start with `1`, so the text is read as a raw string and fails there. A finished literal is no
  // prefix either, hence `1#` and `"x"#` split in two.
  expect_lexes({
      {"r#a#", "r#a #"},
      {"r#a#b", "r#a # b"},
      {"r#a\"x\"", "r#a «\"x\"»"},
      {"r#a'x'", "r#a «'x'»"},
      {"r#a'b", "r#a '~ b"},
      {"'a#", "error: prefix `'a` is unknown"},
      {"'a#b", "error: prefix `'a` is unknown"},
      {"'a\"x\"", "'~ a «\"x\"»"},
      {"'r#a", "'~ r#a"},
      {"'r#a#", "'~ r#a #"},
      {"'r#self", "error: `self` cannot be a raw lifetime"},
      {"'r#_", "error: `_` cannot be a raw lifetime"},
      {"'static#", "error: prefix `'static` is unknown"},
      {"'_#", "error: prefix `'_` is unknown"},
      {"foo#", "error: prefix `foo` is unknown"},
      {"foo#bar", "error: prefix `foo` is unknown"},
      {"foo\"x\"", "error: prefix `foo` is unknown"},
      {"foo'x'", "error: prefix `foo` is unknown"},
      {"foo'x", "error: prefix `foo` is unknown"},
      {"b'a'", "«b'a'»"},
      {"br\"x\"", "«br\"x\"»"},
      {"br#\"x\"#", "«br#\"x\"#»"},
      {"c\"x\"", "«c\"x\"»"},
      {"cr\"x\"", "«cr\"x\"»"},
      {"cr#\"x\"#", "«cr#\"x\"#»"},
      {"bc\"x\"", "error: prefix `bc` is unknown"},
      {"rb\"x\"", "error: prefix `rb` is unknown"},
      {"c'a'", "error: prefix `c` is unknown"},
      {"k#x", "error: prefix `k` is unknown"},
      {"r#_", "error: `_` cannot be a raw identifier"},
      {"r#self", "error: `self` cannot be a raw identifier"},
      {"r#crate", "error: `crate` cannot be a raw identifier"},
      {"r#Self", "error: `Self` cannot be a raw identifier"},
      {"r#super", "error: `super` cannot be a raw identifier"},
      {"b#", "error: prefix `b` is unknown"},
      {"c#", "error: prefix `c` is unknown"},
      {"r#", "error: unterminated raw string"},
      {"r#1", "error: found invalid character; only `#` is allowed in raw string delimitation: 1"},
      {"r##\"x\"##", "«r##\"x\"##»"},
      {"r\"x\"#", "«r\"x\"» #"},
      {"\"x\"#", "«\"x\"» #"},
      {"\"x\"y", "«\"x\"y»"},
      {"'a'b", "«'a'b»"},
      {"'ab", "'~ ab"},
      {"'1a", "error: lifetimes cannot start with a number"},
      {"1#", "«1» #"},
      {"1\"x\"", "«1» «\"x\"»"},
      {"1'a", "«1» '~ a"},
      {"#\"x\"#", "# «\"x\"» #"},
      {"ab#cd", "error: prefix `ab` is unknown"},
      {"r#a#b#c", "error: prefix `b` is unknown"},
      {"b\"x\"#", "«b\"x\"» #"},
      {"'a'", "«'a'»"},
      {"r#r#a", "r#r # a"},
      {"r#a.b", "r#a . b"},
      {"'r#a'x", "error: character literal may only contain one codepoint"},
      {"_#", "error: prefix `_` is unknown"},
      {"_\"x\"", "error: prefix `_` is unknown"},
      {"é#", "error: prefix `é` is unknown"},
      {"'é#", "error: prefix `'é` is unknown"},
      {"r#é#", "r#é #"},
      {"'r#1", "error: prefix `'r` is unknown"},
  });
}

struct ErrorCase {
  // A `std::string` with its length, because one row has a null byte in the middle, which would
  // end a C string early.
  std::string input;
  std::string message;
  // The range is half open and counts bytes, not characters: the single `€` covers 0 to 3.
  std::uint32_t start;  // byte offsets of the error's span
  std::uint32_t end;
};

TEST(Lexer, Errors) {
  // The deepest nesting allowed and one level more. The refused text must fail at its first
  // surplus bracket, which lies at offset `kMaxGroupDepth` because offsets start at 0.
  const std::string deep_ok = std::string(kMaxGroupDepth, '(') + std::string(kMaxGroupDepth, ')');
  const std::string too_deep = std::string(kMaxGroupDepth + 1, '[') + std::string(kMaxGroupDepth + 1, ']');
  // One more than the 255 that a raw string may have. The error covers the `r` and all the hashes,
  // hence 0 to 257.
  const std::string hashes(256, '#');
  const std::vector<ErrorCase> cases = {
      {"\"abc", "unterminated double quote string", 0, 1},
      {"x b\"abc", "unterminated double quote byte string", 2, 4},
      {"c\"x", "unterminated C string", 0, 2},
      {"a /* x /* y */", "unterminated block comment", 2, 4},
      {"/** x", "unterminated block doc-comment", 0, 2},
      {"r#\"x\"", "unterminated raw string", 0, 3},
      {"br\"x", "unterminated raw string", 0, 3},
      {"r##x", "found invalid character; only `#` is allowed in raw string delimitation: x", 3, 4},
      {"r" + hashes + "\"x\"" + hashes,
       "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but found 256", 0, 257},
      {"'", "unterminated character literal", 0, 1},
      {"b'a", "unterminated byte constant", 0, 2},
      {"''", "empty character literal", 0, 2},
      {"'ab'", "character literal may only contain one codepoint", 0, 4},
      {"b'ab'", "byte literal may only contain one byte", 0, 5},
      {R"(x '\q')", "unknown character escape: `q`", 3, 5},
      {R"("a\q")", "unknown character escape: `q`", 2, 4},
      {R"(b"\q")", "unknown byte escape: `q`", 2, 4},
      {R"("\x80")", "out of range hex escape: must be a character in the range [\\x00-\\x7f]", 1, 5},
      {R"("\x4")", "numeric character escape is too short", 1, 4},
      {R"("\xg0")", "invalid character in numeric character escape: `g`", 3, 4},
      {R"("\u{110000}")", "invalid unicode character escape: must be at most 10FFFF", 1, 11},
      {R"("\u{D800}")", "invalid unicode character escape: must not be a surrogate", 1, 9},
      {R"("\u{}")", "empty unicode escape: this escape must have at least 1 hex digit", 1, 5},
      {R"("\u{1234567}")", "overlong unicode escape: must have at most 6 hex digits", 1, 12},
      {R"("\u1234")", "incorrect unicode escape sequence: expected `\\u{...}`", 1, 3},
      {R"("\u{12")", "unterminated unicode escape", 1, 6},
      {R"("\u{_1}")", "invalid start of unicode escape: `_`", 4, 5},
      {R"("\u{1g}")", "invalid character in unicode escape: `g`", 5, 6},
      {"b\"é\"", "non-ASCII character in byte string literal", 2, 4},
      {"b'é'", "non-ASCII character in byte literal", 2, 4},
      {"br\"é\"", "non-ASCII character in raw byte string literal", 3, 5},
      {R"(b'\u{41}')", "unicode escape in byte literal", 2, 8},
      {R"(c"a\0")", "null characters in C string literals are not supported", 3, 5},
      {"'\n'", "character constant must be escaped: `\\n`", 1, 2},
      {"'''", "character constant must be escaped: `\\'`", 1, 2},
      {"\"a\rb\"", "bare CR not allowed in string, use `\\r` instead", 2, 3},
      {"r\"a\rb\"", "bare CR not allowed in raw string", 3, 4},
      {"/// a\rb", "bare CR not allowed in doc-comment", 5, 6},
      {"0x", "no valid digits found for number", 0, 2},
      {"0b_u8", "no valid digits found for number", 0, 5},
      {"1e", "expected at least one digit in exponent", 0, 2},
      {"1.5e+f32", "expected at least one digit in exponent", 0, 5},
      {"0x1.5", "hexadecimal float literal is not supported", 0, 5},
      {"0b1e3", "binary float literal is not supported", 0, 5},
      // Digits beyond the base, refused by rustc's lexer even in a macro's
      // arguments (`m!(0b102)`).
      {"0b12", "invalid digit for a base 2 literal", 3, 4},
      {"0b1_02u8", "invalid digit for a base 2 literal", 5, 6},
      {"0o19", "invalid digit for a base 8 literal", 3, 4},
      {"'1a", "lifetimes cannot start with a number", 0, 3},
      {"foo#bar", "prefix `foo` is unknown", 0, 3},
      {"x k\"s\"", "prefix `k` is unknown", 2, 3},
      {"'a#", "prefix `'a` is unknown", 0, 3},
      {"r#_", "`_` cannot be a raw identifier", 0, 3},
      {"r#self", "`self` cannot be a raw identifier", 0, 6},
      {"a \\ b", "unknown start of token: \\", 2, 3},
      {"a ` b", "unknown start of token: `", 2, 3},
      {"€", "unknown start of token: \\u{20ac}", 0, 3},
      {std::string("a\0b", 3), "unknown start of token: \\u{0}", 1, 2},
      {"a)", "unexpected closing delimiter: `)`", 1, 2},
      {"(]", "mismatched closing delimiter: `]`", 1, 2},
      {"{ ( }", "mismatched closing delimiter: `}`", 4, 5},
      {"x (a", "this file contains an unclosed delimiter", 2, 3},
      {"ab\xC3", "stream did not contain valid UTF-8", 2, 3},
      {"\xFF", "stream did not contain valid UTF-8", 0, 1},
      {"\xED\xA0\x80", "stream did not contain valid UTF-8", 0, 1},  // a surrogate
      {too_deep, "delimiters nest deeper than 256 levels", kMaxGroupDepth, kMaxGroupDepth + 1},
  };
  for (const ErrorCase& c : cases) {
    SourceMap map;
    const FileId file = map.add_file("bad.rs", c.input);
    Result<TokenStream> tokens = lex(map, file);
    // Fatal, since there is no error to read from a text that was accepted.
    ASSERT_FALSE(tokens.ok()) << "input: " << c.input;
    const Diagnostic& error = tokens.error();
    EXPECT_EQ(error.message, c.message) << "input: " << c.input;
    // A diagnostic has a start and an end span. A lexer error uses one span for both, so looking
    // up the start below gives the whole range.
    EXPECT_EQ(error.start, error.end) << "input: " << c.input;
    const std::optional<SourceLocation> at = map.locate(error.start);
    ASSERT_TRUE(at.has_value()) << "input: " << c.input;
    EXPECT_EQ(at->start_offset, c.start) << "input: " << c.input;
    EXPECT_EQ(at->end_offset, c.end) << "input: " << c.input;
  }
  // The allowed depth is only checked for success; its spans are of no interest, so it needs no
  // source map.
  EXPECT_TRUE(lex_with_span(deep_ok, Span::call_site()).ok());
}

TEST(Lexer, SpansOfTokens) {
  SourceMap map;
  const std::string text = "fn f<'a>(x: &'a u8) {}\n/// d\n";
  const FileId file = map.add_file("spans.rs", text);
  Result<TokenStream> tokens = lex(map, file);
  ASSERT_TRUE(tokens.ok());
  // Cuts the covered text out of the source, so the expected values below can be read as text. A
  // span that the map cannot place gives a marker and a failed comparison, not a crash.
  const auto text_at = [&](Span span) {
    const std::optional<SourceLocation> at = map.locate(span);
    return at ? text.substr(at->start_offset, at->end_offset - at->start_offset) : "<none>";
  };
  std::vector<std::string> seen;
  for (const TokenTree& tree : *tokens) seen.push_back(text_at(tree.span()));
  // A lifetime gives two entries, since its quote and its name have separate spans. A group's span
  // reaches from its opening to its closing delimiter. The comment appears twice because both the
  // `#` and the bracket group made from it carry its span.
  const std::vector<std::string> expected = {"fn", "f", "<", "'", "a", ">", "(x: &'a u8)", "{}",
                                             "/// d", "/// d"};
  EXPECT_EQ(seen, expected);
  // The indexes 6 here and 9 below are the places of the parameter list and the doc attribute's
  // brackets in the list above, and change with the source text.
  const Group& params = *(*tokens)[6].group();
  std::vector<std::string> inner;
  for (const TokenTree& tree : params.stream()) inner.push_back(text_at(tree.span()));
  EXPECT_EQ(inner, (std::vector<std::string>{"x", ":", "&", "'", "a", "u8"}));
  // Every token of a doc comment carries the comment's span.
  const Group& doc = *(*tokens)[9].group();
  for (const TokenTree& tree : doc.stream()) EXPECT_EQ(text_at(tree.span()), "/// d");
}

TEST(Lexer, WithSpanGivesEveryTokenAndErrorThatSpan) {
  // This span comes from no source map. It is never looked up, only handed in and compared.
  const Span span{77};
  Result<TokenStream> tokens = lex_with_span("a + (b [c]) 'x /// d", span);
  ASSERT_TRUE(tokens.ok());
  std::size_t count = 0;
  // A lambda cannot refer to itself by name while its type is being deduced, so it receives itself
  // as `self`. The written return type is needed for the recursive call.
  const auto check = [&](const TokenStream& stream, const auto& self) -> void {
    for (const TokenTree& tree : stream) {
      ++count;
      EXPECT_EQ(tree.span(), span);
      if (const Group* g = tree.group()) self(g->stream(), self);
    }
  };
  check(*tokens, check);
  // Groups count as well as their contents: `a`, `+`, the parentheses, `b`, the brackets and `c`
  // make six, the lifetime two, and the doc comment five, namely `#`, its brackets, `doc`, `=` and
  // the text. A lower count would mean that nested tokens were not visited.
  EXPECT_EQ(count, 13u);
  Result<TokenStream> bad = lex_with_span("a )", span);
  ASSERT_FALSE(bad.ok());
  // Comparing the whole diagnostic checks the message and the given span at once.
  EXPECT_EQ(bad.error(), Diagnostic::at(span, "unexpected closing delimiter: `)`"));
  // No shebang or byte order mark handling inside a literal's content.
  EXPECT_EQ(describe(*lex_with_span("#!x", span)), "#~ ! x");
}

}  // namespace
}  // namespace vantrel::tokens
