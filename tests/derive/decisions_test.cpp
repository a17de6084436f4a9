// Cases where the derive had to choose what to write: raw type names,
// unions of several fields, enums without variants, positional fields in
// the conflict message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "derive/bounds.hpp"
#include "derive/construct.hpp"
#include "derive/entry.hpp"
#include "derive/names.hpp"
#include "support.hpp"
#include "tokens/identifier.hpp"
#include "tool_only/strings.hpp"

namespace vantrel {
namespace {

// The counter's name is "RECURSIVE_COUNT_" and the type's: an identifier
// whenever the type's name is one, by the derive's tables or, for a name the
// compiler sent, by the compiler's (names from the identifier table, raw
// ones included).
TEST(Decisions, TheCounterOfAnyValidTypeNameIsAnIdentifier) {
  for (const char* name : {"a", "_0", "r#type", "r#a\u00B7b", "a\u00B7b", "\u2118", "\u65E5", "a\u0301"}) {
    const tokens::Ident counter = recursive_count_ident(tokens::make_ident(name));
    EXPECT_TRUE(tokens::is_identifier(counter.text)) << counter.text;
  }
  for (const char* name : {"\U0002EBF0", "a\u200D", "r#\U0002EBF0"}) {
    const tokens::Ident counter = recursive_count_ident(tokens::make_ident(name));
    EXPECT_TRUE(tokens::is_compiler_identifier(counter.text)) << counter.text;
  }
}

TEST(Decisions, RawTypeNameGivesTheCounterItsPlainName) {
  Source source("struct r#type(u8);");
  const syntax::InputItem item = source.item();
  const tokens::Ident counter = recursive_count_ident(item.name);
  EXPECT_EQ(counter.text, "RECURSIVE_COUNT_type");
  EXPECT_TRUE(counter.span.is_call_site());
  tokens::Result<TokenStream> output = expand_derive_vantrel(item);
  ASSERT_TRUE(output.ok());
  std::vector<std::string> idents;
  const auto walk = [&](const TokenStream& stream, const auto& self) -> void {
    for (const tokens::TokenTree& tree : stream) {
      if (const tokens::Group* group = tree.group()) self(group->stream(), self);
      if (const tokens::Ident* ident = tree.ident()) idents.emplace_back(ident->text.view());
    }
  };
  walk(*output, walk);
  // The header and both bodies name the type as written; counters do not.
  EXPECT_EQ(std::count(idents.begin(), idents.end(), "r#type"), 3);
  EXPECT_EQ(std::count(idents.begin(), idents.end(), "RECURSIVE_COUNT_type"), 5);
}

TEST(Decisions, EnumWithoutVariantsFailsWithEmptyChoiceAfterReadingTheU32) {
  Source source("enum Never {}");
  const syntax::InputItem item = source.item();
  const TokenStream output = gen_vantrel_method(item, testing::constructors_of(item),
                                                build_vantrel_lifetime(item.generics).bare,
                                                recursive_count_ident(item.name));
  EXPECT_TRUE(same_as(
      output, testing::methods("RECURSIVE_COUNT_Never",
                                "<u32 as vantrel::Vantrel> ::vantrel(u)? ; Err(vantrel::Error::EmptyChoice)",
                                "<u32 as vantrel::Vantrel> ::vantrel(&mut u)? ; Err(vantrel::Error::EmptyChoice)")));
  EXPECT_EQ(tokens::to_compact_string(output).find("unreachable"), std::string::npos);
}

TEST(Decisions, UnionOfSeveralFieldsIsAnErrorOverItsFieldList) {
  testing::expect_derive_errors({
      {"union U { a: u32, b: f32 }",
       {"`Vantrel` cannot be derived for a union with more than one field", "{ a: u32, b: f32 }"}},
      // Container errors come first; the union's own field errors after it.
      {"#[vantrel] union U { a: u32, b: f32 }", {"invalid `vantrel` attribute. expected list", "#[vantrel]"}},
      {"union U { #[vantrel] a: u32, b: f32 }",
       {"`Vantrel` cannot be derived for a union with more than one field", "{ #[vantrel] a: u32, b: f32 }"}},
  });
}

TEST(Decisions, PositionalFieldIsNamedByItsIndexInTheConflictError) {
  Source source("struct S(u8, #[vantrel(default)] #[vantrel(value = 1)] u16);");
  EXPECT_TRUE(fails_with(source, expand_derive_vantrel(source.item()),
                         {"Multiple conflicting #[vantrel] attributes found on field `1`",
                          "#[vantrel(default)] #[vantrel(value = 1)] u16"}));
  Source variant("enum E { A { x: u8 }, B(#[vantrel(default)] #[vantrel(default)] u8) }");
  EXPECT_TRUE(fails_with(variant, expand_derive_vantrel(variant.item()),
                         {"Multiple conflicting #[vantrel] attributes found on field `0`",
                          "#[vantrel(default)] #[vantrel(default)] u8"}));
}

}  // namespace
}  // namespace vantrel
