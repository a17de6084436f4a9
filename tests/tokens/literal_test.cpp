/*
 * Checks that literal texts are sorted into kinds, decoded to their values and built back from
 * plain strings. Three tests walk tables of inputs with expected results; another takes the lexer
 * as its reference, so the classifier and the lexer cannot drift apart unnoticed on its inputs.
 * Decoding goes from a text through make_literal to plain_string_value, and what
 * make_string_literal builds is fed back to classify_literal. The last test calls unescape_body
 * directly to pin down its error ranges and decoded bytes.
 */
#include "tokens/literal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tokens/lexer.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::tokens {
namespace {

// The tables below are written with std::optional, which converts from
// string literals.
template <class T>
std::optional<T> standard(const Optional<T>& value) {
  // Copies the value out, so the result does not depend on the argument, which is a temporary in
  // both calls below.
  if (value) return *value;
  return std::nullopt;
}

TEST(Literal, Classify) {
  struct Case {
    std::string text;
    std::optional<LiteralKind> kind;
  };
  // `0x1f32` is an Integer because `f32` reads as hex digits after `0x`, while in `1f32` it is a
  // suffix that makes a Float.
  const std::vector<Case> cases = {
      {"\"a\"", LiteralKind::Str},         {"\"a\"suffix", LiteralKind::Str},
      {"r#\"a\"#", LiteralKind::RawStr},   {"r\"a\"", LiteralKind::RawStr},
      {"b\"a\"", LiteralKind::ByteStr},    {"br\"a\"", LiteralKind::RawByteStr},
      {"c\"a\"", LiteralKind::CStr},       {"cr#\"a\"#", LiteralKind::RawCStr},
      {"'a'", LiteralKind::Char},          {"b'a'", LiteralKind::Byte},
      {"1", LiteralKind::Integer},         {"0x1f", LiteralKind::Integer},
      {"1u8", LiteralKind::Integer},       {"0x1f32", LiteralKind::Integer},
      {"1.5", LiteralKind::Float},         {"1e3", LiteralKind::Float},
      {"1.", LiteralKind::Float},          {"1f32", LiteralKind::Float},
      {"a", std::nullopt},                 {"-1", std::nullopt},
      {"\"a\" \"b\"", std::nullopt},       {"\"open", std::nullopt},
      {"", std::nullopt},                  {" 1", std::nullopt},
      {"'a", std::nullopt},                {"(1)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(standard(classify_literal(c.text)), c.kind) << c.text;
}

// A text is a literal exactly when the lexer reads it as one literal token
// of the same text.
TEST(Literal, ClassifiesExactlyTheTextsThatLexAsOneLiteral) {
  // No expected result is written here; the lexer supplies it. The byte order mark is split from
  // `1` because a C++ hex escape takes every hex digit that follows, so `\xBF1` would be one
  // escape.
  for (std::string_view text :
       {"1", "1u8", "1.", "1.0e", "0b12", "0x", "1..2", "-1", " 1", "1 ", "1//", "/* */1", "'a'", "'a", "'ab'",
        "b'a'", "b'ab'", "\"a\"", "\"a\"x", "\"a\r\nb\"", "\"a\rb\"", "r#\"a\"#", "r#\"a\r\n\"#", "r#a", "br\"\"",
        "c\"a\"", "cr\"\"", "\"unterminated", "\xEF\xBB\xBF" "1", "#!x\n1", "/// doc", "(1)", "1 2",
        "\"\\u{110000}\"", "'\\n'", "\"\xFF\"", "e1", "1e1f32", "''", "'''"}) {
    SCOPED_TRACE(text);
    const Result<TokenStream> lexed = lex_with_span(text, Span::call_site());
    // The size is checked before `[0]` is read. Comparing the text rules out ` 1`, which lexes as
    // the single literal `1` but is not the same text.
    const bool one_literal =
        lexed.ok() && lexed->size() == 1 && (*lexed)[0].literal() != nullptr && (*lexed)[0].literal()->text == text;
    EXPECT_EQ(classify_literal(text).has_value(), one_literal);
  }
}

TEST(Literal, PlainStringValue) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {R"("abc")", "abc"},
      {R"("a\nb\rc\td\\e\0f\'g\"h")", std::string("a\nb\rc\td\\e\0f'g\"h", 15)},
      {R"("\x41\x7F")", "A\x7F"},
      {R"("\u{1F600}\u{e9}\u{0_0_4_1}")", "\xF0\x9F\x98\x80\xC3\xA9" "A"},
      {"\"a\\\n   \t b\"", "ab"},  // a line continuation drops the break and the indentation
      {"\"x\ny\"", "x\ny"},
      {R"(r"a\n")", "a\\n"},
      {R"(r##"a"#b"##)", "a\"#b"},
      {"\"é日\"", "é日"},
      {R"("a"x)", std::nullopt},   // suffixed
      {R"(r"a"x)", std::nullopt},
      {R"(b"a")", std::nullopt},
      {R"(c"a")", std::nullopt},
      {R"(br"a")", std::nullopt},
      {"'a'", std::nullopt},
      {"1", std::nullopt},
      {R"("\q")", std::nullopt},   // not a valid literal at all
      {"\"open", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(standard(plain_string_value(make_literal(c.text))), c.value) << c.text;
}

TEST(Literal, MakeStringLiteral) {
  struct Case {
    std::string text;
    std::string literal;
  };
  // The bytes CC 81 are U+0301: 0xCC gives the bits 01100 and 0x81 the bits 000001, together
  // 0x301.
  const std::vector<Case> cases = {
      {"plain text", R"("plain text")"},
      {"a \"quoted\" `ticked` \\ word", R"("a \"quoted\" `ticked` \\ word")"},
      {"it's", R"("it\'s")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\0\u{1}\u{1b}\u{7f}")"},
      {"é 日本 🦀", "\"é 日本 🦀\""},
      {"e\xCC\x81", R"("e\u{301}")"},            // a combining mark is escaped
      {"\xE2\x80\x8B", R"("\u{200b}")"},         // so is an invisible format character
      {"\xC2\x85", R"("\u{85}")"},               // and a C1 control
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},  // not UTF-8: the replacement character
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    const Literal literal = make_string_literal(c.text, Span{5});
    EXPECT_EQ(literal.text, c.literal) << c.text;
    EXPECT_EQ(literal.span, Span{5});
    // Whatever the input held, even a byte that is not UTF-8, the result must read back as one
    // string literal.
    EXPECT_EQ(classify_literal(literal.text), LiteralKind::Str) << c.text;
  }
}

TEST(Literal, UnescapeReportsTheOffendingBytes) {
  // Offsets are into the body, which starts after the opening quote.
  const Optional<EscapeError> error = unescape_body(R"(ab\qc)", QuoteMode::Str, nullptr);
  ASSERT_TRUE(error.has_value());
  // The range is half open: in `ab\qc` the backslash is byte 2 and `q` byte 3, so it ends at 4.
  EXPECT_EQ(error->start, 2u);
  EXPECT_EQ(error->end, 4u);
  // With a null output pointer the body is only checked. `\xff` is fine in a byte string, but in a
  // string `\x` goes no higher than 7F.
  EXPECT_FALSE(unescape_body("\\xff", QuoteMode::ByteStr, nullptr).has_value());
  EXPECT_TRUE(unescape_body("\\xff", QuoteMode::Str, nullptr).has_value());
  std::string bytes;
  EXPECT_FALSE(unescape_body(R"(\xff\u{e9})", QuoteMode::CStr, &bytes).has_value());
  EXPECT_EQ(bytes, "\xFF\xC3\xA9");
  const Optional<EscapeError> two = unescape_body("ab", QuoteMode::Char, nullptr);
  ASSERT_TRUE(two.has_value());
  // Neither character of `ab` is wrong by itself; their number is, so the error concerns the
  // literal as a whole.
  EXPECT_TRUE(two->whole_literal);
}

}  // namespace
}  // namespace vantrel::tokens
