// Which identifiers are keywords that can never name a type, a field or a
// generic parameter.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "support.hpp"
#include "syntax/item.hpp"
#include "syntax/keywords.hpp"

namespace vantrel::syntax {
namespace {

// Both tests read this one table, so a keyword that is_keyword learns or loses has to be changed
// here too, or a test fails.
const std::set<std::string, std::less<>> kExpectedKeywords = {
    "_",      "as",     "do",     "fn",     "if",     "in",      "box",     "for",      "let",      "mod",
    "mut",    "pub",    "ref",    "use",    "Self",   "else",    "enum",    "impl",     "loop",     "move",
    "self",   "true",   "type",   "break",  "const",  "crate",   "false",   "final",    "macro",    "match",
    "super",  "trait",  "where",  "while",  "yield",  "become",  "extern",  "return",   "static",   "struct",
    "typeof", "unsafe", "unsized", "virtual", "abstract", "continue", "override",
};

TEST(Keywords, EveryKeywordAndNothingElse) {
  for (const std::string& keyword : kExpectedKeywords) EXPECT_TRUE(is_keyword(keyword, Edition::Rust2015)) << keyword;
  for (std::string_view text : {"", "union", "dyn", "async", "await", "try", "auto", "default", "macro_rules",
                                "r#type", "Struct", "SELF", "u8", "abstracts", "continue_", "overrides",
                                "x", "__", "a", "pu", "stru"}) {
    EXPECT_FALSE(is_keyword(text, Edition::Rust2015)) << text;
  }
}

// Each keyword with one character changed, dropped or added is a keyword
// only when it spells another keyword.
TEST(Keywords, NearMissesOfKeywords) {
  for (const std::string& keyword : kExpectedKeywords) {
    std::set<std::string> variants;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
      for (char c : std::string_view("aesxAZ_09")) {
        std::string changed = keyword;
        changed[i] = c;
        variants.insert(changed);
      }
      variants.insert(keyword.substr(0, i) + keyword.substr(i + 1));
    }
    for (std::size_t i = 0; i <= keyword.size(); ++i) variants.insert(keyword.substr(0, i) + "e" + keyword.substr(i));
    for (const std::string& variant : variants) {
      EXPECT_EQ(is_keyword(variant, Edition::Rust2015), kExpectedKeywords.count(variant) == 1)
          << keyword << " -> " << variant;
    }
  }
}

// `async`, `await`, `dyn` and `try` are keywords from the 2018 edition on:
// names to a reader of 2015 keywords, keywords to one of 2018, at any depth
// of the definition.
TEST(Keywords, TheKeywordsOf2018AreKeywordsOnlyWhenTheReaderSaysSo) {
  for (std::string_view text : {"async", "await", "dyn", "try"}) {
    EXPECT_FALSE(is_keyword(text, Edition::Rust2015)) << text;
    EXPECT_TRUE(is_keyword(text, Edition::Rust2018)) << text;
    EXPECT_FALSE(is_path_segment(text, Edition::Rust2018)) << text;
  }
  for (const char* source : {"struct S(await);", "struct S { a: [u8; { let await = 1; await }] }",
                             "enum E { A(Vec<try>) }"}) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(parse_input_item(testing::lex(source), Edition::Rust2015).ok());
    EXPECT_FALSE(parse_input_item(testing::lex(source), Edition::Rust2018).ok());
  }
}

}  // namespace
}  // namespace vantrel::syntax
