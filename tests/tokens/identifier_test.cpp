// What an identifier is, as the compiler's lexer decides it. Each row's
// verdict for the compiler was taken from `struct NAME;` (for `_`, from
// `m!{ _ }`: a keyword, but an identifier token) through
// `rustc +nightly -Z parse-crate-root-only --edition 2021` in a scratch
// folder; that compiler's Unicode tables are newer than the derive's
// (Unicode 15.0), which the rows beyond them show.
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
    {"\U0002EBF0", false, true},              // added in Unicode 15.1
    {"a\U0002EBF0", false, true},
    {"a\u200D", false, true},                 // ZERO WIDTH JOINER continues from Unicode 15.1
    {"a\u200C", false, true},                 // ZERO WIDTH NON-JOINER too
    {"\u200Da", false, false},                // but starts none
    {"\u00B7a", false, false},                // nor does MIDDLE DOT
    {"a\u20AC", false, false},                // €
    {"a\u00AD", false, false},                // SOFT HYPHEN
    {"a\u2060", false, false},                // WORD JOINER
    {"1a", false, false},
    {"a-b", false, false},
    {"", false, false},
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
  EXPECT_TRUE(is_identifier_token("r#\U0002EBF0", true));
  EXPECT_FALSE(is_identifier_token("r#\U0002EBF0", false));
  for (const char* name : {"r#_", "r#self", "r#Self", "r#super", "r#crate", "r#", "r#r#a", "r#1"}) {
    EXPECT_FALSE(is_identifier_token(name, true)) << name;
  }
}

}  // namespace
}  // namespace vantrel::tokens
