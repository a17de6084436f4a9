// What an identifier is, as the compiler's lexer decides it. Each row's
// verdict for the compiler was taken from `struct NAME;` (for `_`, from
// `m!{ _ }`: a keyword, but an identifier token) through
// `rustc +nightly -Z parse-crate-root-only --edition 2021` in a scratch
// folder. The derive's tables follow Unicode 17.0, as rustc 1.95 does; a
// code point that they leave unassigned is trusted in a name from the
// compiler, whose tables may be newer (the last rows).
#include "tokens/identifier.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

namespace vantrel::tokens {
namespace {

using testing::describe_lexed;

struct IdentifierCase {
  const char* text;
  bool identifier;  // by the derive's tables: what its lexer reads as one
  bool compiler;    // what the compiler reads as one
};

constexpr IdentifierCase kIdentifiers[] = {
    {"a", true, true},
    {"_", true, true},
    {"_0", true, true},
    {"\u00E9", true, true},                   // é
    {"a\u00B7b", true, true},                 // MIDDLE DOT continues, though no letter or digit
    {"\u65E5\u672C", true, true},             // 日本
    {"a\u0301", true, true},                  // a combining accent continues
    {"\u2115", true, true},                   // ℕ
    {"\u2118", true, true},                   // ℘, a start character by exception
    {"\U0002EBF0", true, true},               // added in Unicode 15.1
    {"a\U0002EBF0", true, true},
    {"\U000323B0", true, true},               // added in Unicode 17.0
    {"\u1C89a", true, true},                  // CYRILLIC CAPITAL LETTER TJE, Unicode 16.0
    {"a\u200D", true, true},                  // ZERO WIDTH JOINER continues from Unicode 15.1
    {"a\u200Cb", true, true},                 // ZERO WIDTH NON-JOINER too
    {"a\uFF65b", true, true},                 // HALFWIDTH KATAKANA MIDDLE DOT too
    {"\u200Da", false, false},                // but starts none
    {"\u200Ca", false, false},
    {"\uFF65a", false, false},
    {"\u00B7a", false, false},                // nor does MIDDLE DOT
    {"A\U0001F980", true, true},               // an emoji, which the compiler refuses only after parsing
    {"\U0001F980", true, true},
    {"a\u00A9", true, true},                  // ©, an emoji too
    {"a\U0001F469\u200D\U0001F4BB", true, true},  // emoji joined by ZERO WIDTH JOINER
    {"a\u20AC", false, false},                // €
    {"a\u00AD", false, false},                // SOFT HYPHEN
    {"a\u2060", false, false},                // WORD JOINER
    {"1a", false, false},
    {"a-b", false, false},
    {"", false, false},
    // Unassigned in Unicode 17.0: no identifier to the lexer, a character
    // of a later version in a name from the compiler.
    {"a\u0378", false, true},
    {"\U000E0080", false, true},
};

TEST(Identifier, OneRuleForTheLexerAndForNamesFromTheCompiler) {
  for (const IdentifierCase& row : kIdentifiers) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(is_identifier(row.text), row.identifier);
    EXPECT_EQ(is_compiler_identifier(row.text), row.compiler);
    // The lexer reads exactly the identifiers of the rule as one token.
    if (row.identifier) {
      EXPECT_EQ(describe_lexed(row.text), row.text);
    } else if (row.text[0] != '\0') {
      EXPECT_NE(describe_lexed(row.text), row.text);
    }
  }
}

TEST(Identifier, RawIdentifierTokens) {
  EXPECT_TRUE(is_identifier_token("r#type", false));
  EXPECT_TRUE(is_identifier_token("r#a\u00B7b", false));
  EXPECT_TRUE(is_identifier_token("r#\U0002EBF0", false));
  EXPECT_TRUE(is_identifier_token("r#\u0378", true));
  EXPECT_FALSE(is_identifier_token("r#\u0378", false));
  for (const char* name : {"r#_", "r#self", "r#Self", "r#super", "r#crate", "r#", "r#r#a", "r#1"}) {
    EXPECT_FALSE(is_identifier_token(name, true)) << name;
  }
}

}  // namespace
}  // namespace vantrel::tokens
