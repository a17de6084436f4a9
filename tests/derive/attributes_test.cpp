// The helper attribute on the type (bounds) and on fields (constructors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "derive/container_attributes.hpp"
#include "derive/field_attributes.hpp"
#include "support.hpp"
#include "tool_only/strings.hpp"

namespace vantrel {
namespace {

// Feeds small Rust snippets to the two readers of the `vantrel` attribute and compares what they
// return, or the error and the source text it covers, with a table. Type attributes go through
// `ContainerAttributes::from_derive_input` and their bound lists are printed back to tokens; field
// attributes go through `determine_field_constructor` and `describe` flattens the answer to a
// string. In both tables a row that expects an error ends at `fails_with`, while the others must
// succeed before the result is opened. The last test resolves payload spans against the `Source`
// they were read from.
struct ContainerCase {
  const char* attributes;            // written before `struct S<T, U>(T, U);`
  std::vector<const char*> bounds;   // one entry per bound list, as Rust
  // Tells a missing entry from an empty one: `#[vantrel()]` leaves `bounds` without a value, while
  // `bound = ""` gives one list that prints no tokens.
  bool absent;                       // no bound entry at all
  ExpectedError error;               // empty message and cover: no error
};

TEST(ContainerAttributes, ReadsBoundEntriesInOrderAndRejectsEverythingElse) {
  const std::string literal_error;  // the parser's own wording
  // Entries of one attribute and of several are gathered into one sequence in source order. Paths
  // such as `vantrel::x` and `::vantrel` are passed over, and one bad attribute fails the whole
  // type even after a good one.
  const ContainerCase cases[] = {
      {"", {}, true, {}},
      {"/// docs\n#[derive(Clone)] #[other(bound = \"T\")]", {}, true, {}},
      {"#[vantrel::x(bound = \"T\")] #[::vantrel(bound = \"T\")]", {}, true, {}},
      {"#[vantrel()]", {}, true, {}},
      {"#[vantrel(bound = \"T: A\", bound = \"U: B\")]", {"T: A", "U: B"}, false, {}},
      {"#[vantrel(bound = \"T: A\")] #[vantrel(bound = \"U: B\")]", {"T: A", "U: B"}, false, {}},
      {"#[vantrel(bound = \"T: A + 'static, U = u8\",)]", {"T: A + 'static, U = u8"}, false, {}},
      {"#[vantrel(bound = \"\")]", {""}, false, {}},
      {"#[vantrel(bound = \"T\")]", {"T"}, false, {}},
      {"#[vantrel[bound = \"T\"]] #[vantrel{bound = r#\"U: B\"#}]", {"T", "U: B"}, false, {}},
      {"#[vantrel]", {}, false, {"invalid `vantrel` attribute. expected list", "#[vantrel]"}},
      {"#[vantrel = \"T: A\"]", {}, false, {"invalid `vantrel` attribute. expected list", "#[vantrel = \"T: A\"]"}},
      {"#[vantrel(bound = \"T\")] #[vantrel]", {}, false,
       {"invalid `vantrel` attribute. expected list", "#[vantrel]"}},
      {"#[vantrel(default)]", {}, false,
       {"invalid `vantrel` attribute. expected `bound = \"..\"`", "#[vantrel(default)]"}},
      {"#[vantrel(bound)]", {}, false,
       {"invalid `vantrel` attribute. expected `bound = \"..\"`", "#[vantrel(bound)]"}},
      {"#[vantrel(bound(T))]", {}, false,
       {"invalid `vantrel` attribute. expected `bound = \"..\"`", "#[vantrel(bound(T))]"}},
      {"#[vantrel(bound = 5)]", {}, false,
       {"invalid `vantrel` attribute. expected `bound = \"..\"`", "#[vantrel(bound = 5)]"}},
      {"#[vantrel(bound = b\"T\")]", {}, false,
       {"invalid `vantrel` attribute. expected `bound = \"..\"`", "#[vantrel(bound = b\"T\")]"}},
      {"#[vantrel(bounds = \"T\")]", {}, false,
       {"invalid `vantrel` attribute. expected `bound = \"..\"`", "#[vantrel(bounds = \"T\")]"}},
      {"#[vantrel(bound = \"T\", with = \"U\")]", {}, false,
       {"invalid `vantrel` attribute. expected `bound = \"..\"`", "#[vantrel(bound = \"T\", with = \"U\")]"}},
      {"#[vantrel(bound = \"'a\")]", {}, false, {literal_error, "\"'a\""}},
      {"#[vantrel(bound = \"Vec<T>: Clone\")]", {}, false, {literal_error, "\"Vec<T>: Clone\""}},
      {"#[vantrel(bound = \"T: Clone\"x)]", {}, false,
       {"unexpected suffix `x` on string literal", "\"T: Clone\"x"}},
  };
  for (const ContainerCase& c : cases) {
    SCOPED_TRACE(c.attributes);
    Source source(std::string(c.attributes) + " struct S<T, U>(T, U);");
    tokens::Result<ContainerAttributes> result = ContainerAttributes::from_derive_input(source.item());
    // The covered text decides whether a row expects an error, not the message: rows with
    // `literal_error` have an empty message and still must fail. A new error row therefore needs a
    // covered text.
    if (!c.error.covered.empty()) {
      EXPECT_TRUE(fails_with(source, result, c.error));
      continue;
    }
    // `result` is dereferenced from here on, so a failure has to leave the test; the rows after it
    // are then not run.
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(!result->bounds.has_value(), c.absent);
    // Without this the size check below would read an optional that holds nothing.
    if (c.absent) continue;
    // One list per `bound` entry, not per predicate: `T: A + 'static, U = u8` is a single list of
    // two pairs. Equal sizes also keep the indexing below in range.
    ASSERT_EQ(result->bounds->size(), c.bounds.size());
    for (std::size_t i = 0; i < c.bounds.size(); ++i) {
      TokenStream printed;
      for (const auto& pair : (*result->bounds)[i].pairs) {
        printed.append(syntax::to_tokens(pair.value));
        // The last pair has no separator unless the source ends in one. For `T: A + 'static, U =
        // u8` the first pair pushes its comma and the second pushes nothing.
        if (pair.punct) printed.push(*pair.punct);
      }
      EXPECT_TRUE(same_as(printed, c.bounds[i])) << i;
    }
  }
}

TEST(ContainerAttributes, MalformedMetaListIsTheParsersError) {
  // Two literals with no comma between them break the list itself, before any entry can be judged.
  Source source("#[vantrel(bound = \"T\" \"U\")] struct S<T>(T);");
  tokens::Result<ContainerAttributes> result = ContainerAttributes::from_derive_input(source.item());
  ASSERT_FALSE(result.ok());
  // Checks only that the derive's own wording is absent, so the parser may word its error freely.
  EXPECT_EQ(result.error().message.find("invalid `vantrel` attribute"), std::string::npos);
}

// What a field's attributes ask for: the kind and the tokens it carries.
std::string describe(const FieldConstructor& constructor) {
  // The payload is printed only for the two kinds that carry one, in the compact form that the
  // expected text is also put through.
  switch (constructor.kind) {
    case FieldConstructor::Kind::Generate: return "generate";
    case FieldConstructor::Kind::Default: return "default";
    case FieldConstructor::Kind::With: return "with " + tokens::to_compact_string(constructor.payload);
    case FieldConstructor::Kind::Value: return "value " + tokens::to_compact_string(constructor.payload);
  }
  return "?";
}

TEST(FieldAttributes, AnswersOneConstructorPerFieldOrTheErrorAtItsPlace) {
  struct Case {
    const char* field;       // the second field of `struct S { x: u8, <field> }`
    const char* kind;        // "generate", "default", "with", "value"
    const char* payload;     // as Rust, for with and value
    ExpectedError error;     // when `kind` is empty
  };
  // `default` settles the answer as soon as it is read, so `default, with = f` and `default = 3`
  // are both plain defaults. `with` and `value` take everything after their `=`, commas included.
  // Two attributes on a field give the conflict error even where each alone would fail
  // differently, as with `skip` and the bare `#[vantrel]`.
  const Case cases[] = {
      {"a: u8", "generate", "", {}},
      {"/// docs\n#[serde(default)] #[vantrel::x] #[::vantrel(skip)] a: u8", "generate", "", {}},
      {"#[vantrel(default)] a: u8", "default", "", {}},
      {"#[vantrel(default, with = f)] a: u8", "default", "", {}},
      {"#[vantrel(default = 3)] a: u8", "default", "", {}},
      {"#[vantrel[default]] a: u8", "default", "", {}},
      {"#[vantrel{default}] a: u8", "default", "", {}},
      {"#[vantrel(with = my_module::make)] a: u8", "with", "my_module::make", {}},
      {"#[vantrel(with = |u| make(u, 3))] a: u8", "with", "|u| make(u, 3)", {}},
      {"#[vantrel(with = a, b)] a: u8", "with", "a, b", {}},
      {"#[vantrel(value = 1 + 2)] a: u8", "value", "1 + 2", {}},
      {"#[vantrel(value = )] a: u8", "value", "", {}},
      {"#[vantrel(value == 2)] a: u8", "value", "= 2", {}},
      {"#[vantrel] a: u8", "", "", {"#[vantrel] must contain a group", "#[vantrel]"}},
      {"#[vantrel = \"x\"] a: u8", "", "", {"#[vantrel] must contain a group", "#[vantrel = \"x\"]"}},
      {"#[vantrel()] a: u8", "", "", {"#[vantrel] cannot be empty.", "vantrel()"}},
      {"#[vantrel(Default)] a: u8", "", "", {"Unknown option for #[vantrel]: `Default`", "Default"}},
      {"#[vantrel(skip)] a: u8", "", "", {"Unknown option for #[vantrel]: `skip`", "skip"}},
      {"#[vantrel(\"default\")] a: u8", "", "",
       {"Unknown option for #[vantrel]: `\"default\"`", "\"default\""}},
      {"#[vantrel(= 3)] a: u8", "", "", {"Unknown option for #[vantrel]: `=`", "="}},
      {"#[vantrel((x))] a: u8", "", "", {"Unknown option for #[vantrel]: `(x)`", "(x)"}},
      {"#[vantrel(value)] a: u8", "", "",
       {"Invalid syntax for #[vantrel], `value` is missing assignment.", "vantrel(value)"}},
      {"#[vantrel(with)] a: u8", "", "",
       {"Invalid syntax for #[vantrel], `with` is missing assignment.", "vantrel(with)"}},
      {"#[vantrel(with: f)] a: u8", "", "",
       {"Invalid syntax for #[vantrel], expected `=` after `with`, got: `:`", ":"}},
      {"#[vantrel(value \"x\")] a: u8", "", "",
       {"Invalid syntax for #[vantrel], expected `=` after `value`, got: `\"x\"`", "\"x\""}},
      {"#[vantrel(default)] #[vantrel(default)] pub a: u8", "", "",
       {"Multiple conflicting #[vantrel] attributes found on field `a`",
        "#[vantrel(default)] #[vantrel(default)] pub a: u8"}},
      {"#[vantrel(skip)] /// docs\n #[vantrel] r#type: Vec<u8>", "", "",
       {"Multiple conflicting #[vantrel] attributes found on field `r#type`",
        "#[vantrel(skip)] /// docs\n #[vantrel] r#type: Vec<u8>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Source source(std::string("struct S { x: u8, ") + c.field + " }");
    // Kept in a variable because `fields` is a reference reached through it.
    const syntax::InputItem item = source.item();
    const auto& fields = item.data.get<syntax::DataStruct>().fields.fields;
    // Guards `pairs[1]`, and shows that a comma inside the attribute, as in `with = a, b`, does
    // not split the field list.
    ASSERT_EQ(fields.size(), 2u);
    // The second argument is the position of the field and must match the index into `pairs`. The
    // conflict rows still expect the name, `a` or `r#type`, since these fields have one.
    tokens::Result<FieldConstructor> result = determine_field_constructor(fields.pairs[1].value, 1);
    if (*c.kind == '\0') {
      EXPECT_TRUE(fails_with(source, result, c.error));
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    const std::string kind = c.kind;
    const bool carries = kind == "with" || kind == "value";
    // The expected payload is lexed and printed like the actual one, so spacing in the table does
    // not matter. For `value == 2` the first `=` is the assignment and the second stays in the
    // payload, giving `value ` and then the printed `= 2`.
    const std::string expected = carries ? kind + " " + tokens::to_compact_string(testing::rust(c.payload)) : kind;
    EXPECT_EQ(describe(*result), expected);
  }
}

TEST(FieldAttributes, PayloadKeepsTheSpansOfTheUsersTokens) {
  Source source("struct S { #[vantrel(with = my_module::make)] a: u8 }");
  const syntax::InputItem item = source.item();
  const auto& field = item.data.get<syntax::DataStruct>().fields.fields.pairs[0].value;
  tokens::Result<FieldConstructor> result = determine_field_constructor(field, 0);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->kind, FieldConstructor::Kind::With);
  const TokenStream& payload = result->payload;
  // `my_module::make` is four tokens, as each colon of `::` counts as one, which puts `make` at
  // index 3.
  ASSERT_EQ(payload.size(), 4u);
  // Comparing token text would not be enough here: a payload rebuilt with other spans would print
  // the same but point elsewhere in the source.
  EXPECT_EQ(source.text_at(payload[0].span()), "my_module");
  EXPECT_EQ(source.text_at(payload[3].span()), "make");
}

}  // namespace
}  // namespace vantrel
