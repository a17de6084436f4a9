// The three forms of an attribute, and meta lists with values that run to
// the next comma at their own level.

#include <gtest/gtest.h>

#include "support.hpp"
#include "syntax/attributes.hpp"
#include "tokens/print.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::syntax {
namespace {

using testing::lex;
using testing::span_text;
using tokens::TokenStream;

// Checks how attributes and the comma-separated items inside them are parsed. Attribute tests lex
// a source, parse at a token position and compare the parts with separately lexed text; meta list
// tests check each item's form and tokens, and that its parts joined again give the item back.
// Error cases compare the message and the source text where the error starts. This function only
// renders tokens for failure messages.
std::string text_of(const TokenStream& stream) { return tokens::to_compact_string(stream); }

// The attribute at `*position` of `stream`, with `*position` moved past it.
tokens::Result<Attribute> parse_attribute_at(const TokenStream& stream, std::size_t* position) {
  // Positions count tokens of the top-level stream, where a delimited group is one token. The
  // caller's position moves only on success, so after a failure it still marks where the attempt
  // began.
  Cursor cursor = Cursor::over(stream);
  cursor.set_position(*position);
  tokens::Result<Attribute> attr = parse_attribute(cursor);
  if (attr.ok()) *position = cursor.position();
  return attr;
}

TEST(Attribute, ReadsEachFormAndKeepsItsTokens) {
  struct Case {
    const char* source;
    AttributeForm form;
    bool is_vantrel;          // the path is exactly the identifier `vantrel`
    const char* path_and_list;  // list form only
    const char* value;          // name-value form only
  };
  // The path test wants the one plain identifier: a leading `::`, a longer path and the raw
  // `r#vantrel` all fail it. A doc comment lexes as `#[doc = \" doc\"]`, so it is a name-value
  // attribute whose string keeps the space after the slashes.
  const Case cases[] = {
      {"#[vantrel]", AttributeForm::Path, true, "", ""},
      {"#[vantrel = \"x\"]", AttributeForm::NameValue, true, "", "\"x\""},
      {"#[vantrel = a::b + 1]", AttributeForm::NameValue, true, "", "a::b + 1"},
      {"#[vantrel(default)]", AttributeForm::List, true, "vantrel(default)", ""},
      {"#[vantrel[with = f]]", AttributeForm::List, true, "vantrel[with = f]", ""},
      {"#[vantrel{}]", AttributeForm::List, true, "vantrel{}", ""},
      {"#[::vantrel(default)]", AttributeForm::List, false, "::vantrel(default)", ""},
      {"#[vantrel::x(default)]", AttributeForm::List, false, "vantrel::x(default)", ""},
      {"#[r#vantrel]", AttributeForm::Path, false, "", ""},
      {"#[derive(Vantrel)]", AttributeForm::List, false, "derive(Vantrel)", ""},
      {"/// doc", AttributeForm::NameValue, false, "", "\" doc\""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.source);
    const TokenStream stream = lex(row.source);
    std::size_t position = 0;
    tokens::Result<Attribute> attr = parse_attribute_at(stream, &position);
    ASSERT_TRUE(attr.ok()) << attr.error().message;
    // Each source holds exactly one attribute, so a successful parse must end at the end of the
    // stream.
    EXPECT_EQ(position, stream.size());
    EXPECT_EQ(attr->form, row.form);
    EXPECT_EQ(attr->path_is("vantrel"), row.is_vantrel);
    EXPECT_TRUE(tokens::same_tokens(attr->to_tokens(), stream));
    // Equal tokens alone would not show lost locations, so the rebuilt attribute must carry the
    // original spans too.
    EXPECT_EQ(testing::all_spans(attr->to_tokens()), testing::all_spans(stream));
    // The expected list and value texts are filled in only for their own form; for other rows the
    // empty string is a placeholder and is not compared.
    if (row.form == AttributeForm::List) {
      EXPECT_TRUE(tokens::same_tokens(attr->path_and_list(), lex(row.path_and_list)))
          << text_of(attr->path_and_list());
    }
    if (row.form == AttributeForm::NameValue) {
      EXPECT_TRUE(tokens::same_tokens(attr->value, lex(row.value))) << text_of(attr->value);
    }
  }
}

TEST(Attribute, ParsesAtAPositionInsideAStream) {
  const TokenStream stream = lex("#[a] #![b] struct");
  // `#[a]` is two tokens, `#` and a group, so the second attribute starts at 2. `#![b]` adds
  // three, `#`, `!` and a group, which leaves the position at 5, on `struct`.
  std::size_t position = 2;
  tokens::Result<Attribute> inner = parse_attribute_at(stream, &position);
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner->style, AttributeStyle::Inner);
  EXPECT_EQ(position, 5u);
  tokens::Result<Attribute> none = parse_attribute_at(stream, &position);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "expected `#`");
  EXPECT_EQ(span_text(none.error().start), "struct");
}

TEST(MetaList, SplitsItemsAtTheCommasOfTheirOwnLevel) {
  struct Case {
    const char* content;
    // Read in parallel with `items`, one letter for each: `PLLLV` describes five items.
    const char* forms;  // per item: P(ath), L(ist) or V(alue), the name-value form
    std::vector<const char*> items;
  };
  // A comma ends a value only where the expression can end. In `f::<A, B>` and `x as Foo<A, B>`
  // the angle brackets hold type arguments, so their commas belong to the value; in `a < b, c = d
  // > e` the `<` is a comparison, so the comma splits and two items result. Likewise `||` after an
  // operand is the operator, but at the start of a value it opens a closure without parameters. A
  // trailing comma adds no item.
  const Case cases[] = {
      {"", "", {}},
      {"default", "P", {"default"}},
      {"bound = \"T: Clone\",", "V", {"bound = \"T: Clone\""}},
      {"a, b(1, 2), c[x, y], d{z}, e = 1", "PLLLV", {"a", "b(1, 2)", "c[x, y]", "d{z}", "e = 1"}},
      {"crate = r#\"x\"#, ::a::b = 1, r#type = 2", "VVV", {"crate = r#\"x\"#", "::a::b = 1", "r#type = 2"}},
      {"with = f::<A, B>, z", "VP", {"with = f::<A, B>", "z"}},
      {"with = |a, b| a + b, z", "VP", {"with = |a, b| a + b", "z"}},
      {"with = |a: Vec<A, B>, (b, c)| -> Foo<A, B> { a }, z", "VP",
       {"with = |a: Vec<A, B>, (b, c)| -> Foo<A, B> { a }", "z"}},
      {"value = x as Foo<A, B>, z", "VP", {"value = x as Foo<A, B>", "z"}},
      {"value = <T as Tr<A, B>>::f(1, 2), z", "VP", {"value = <T as Tr<A, B>>::f(1, 2)", "z"}},
      {"value = a < b, c = d > e", "VV", {"value = a < b", "c = d > e"}},
      {"value = a << b, c", "VP", {"value = a << b", "c"}},
      {"value = a || b, c", "VP", {"value = a || b", "c"}},
      {"value = || 1, c", "VP", {"value = || 1", "c"}},
      {"value = move |x| x.collect::<Vec<_, A>>(), z", "VP", {"value = move |x| x.collect::<Vec<_, A>>()", "z"}},
      {"value = if a { 1 } else { 2 }, z", "VP", {"value = if a { 1 } else { 2 }", "z"}},
      {"value = S::<A, B> { a: 1 }.a, z", "VP", {"value = S::<A, B> { a: 1 }.a", "z"}},
      {"value = m!(a, b), z", "VP", {"value = m!(a, b)", "z"}},
      {"value = -1..=2, z", "VP", {"value = -1..=2", "z"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.content);
    tokens::Result<tokens::List<MetaItem>> items = parse_meta_list(lex(row.content));
    ASSERT_TRUE(items.ok()) << items.error().message << " at " << span_text(items.error().start);
    ASSERT_EQ(items->size(), row.items.size());
    for (std::size_t i = 0; i < items->size(); ++i) {
      const MetaItem& item = (*items)[i];
      const TokenStream expected = lex(row.items[i]);
      // Spacing is ignored because the expected item is lexed alone. In `with = f::<A, B>, z` the
      // closing `>` has a comma directly after it, while in the expected text nothing follows it.
      EXPECT_TRUE(testing::same_tokens_any_spacing(item.tokens, expected)) << text_of(item.tokens);
      const char form = item.form == MetaForm::Path ? 'P' : item.form == MetaForm::List ? 'L' : 'V';
      EXPECT_EQ(form, row.forms[i]) << row.items[i];
      // Puts the item back together from its parts in source order. Parts that its form lacks add
      // nothing, so one sequence serves all three forms, and a token lost or stored in two parts
      // would show up here.
      TokenStream rebuilt = item.path;
      if (item.list) rebuilt.push(*item.list);
      if (item.eq) rebuilt.push(*item.eq);
      rebuilt.append(item.value);
      EXPECT_TRUE(testing::same_tokens_any_spacing(rebuilt, expected)) << text_of(rebuilt);
    }
  }
}

TEST(MetaList, RejectsWhatIsNoMetaItem) {
  struct Case {
    const char* content;
    const char* message;
    const char* at;
  };
  // When the content runs out, no offending token is left to point at, so the error names the last
  // one: `a =` reports `=` and `value = 1 +` reports `+`. Otherwise it names the token that does
  // not fit, as the comma in `a = , b`. What may follow depends on the form: after a bare path an
  // `=`, a group or a comma, but after a list or a value only a comma.
  const Case cases[] = {
      {"= 1", "expected a path", "="},
      {"\"bound\"", "expected a path", "\"bound\""},
      {"a,, b", "expected a path", ","},
      {"a =", "expected an expression", "="},
      {"a = , b", "expected an expression", ","},
      {"a b", "expected `=`, `(`, `[`, `{` or `,`", "b"},
      {"a(1) b", "expected `,`", "b"},
      {"a = 1 2", "expected `,`", "2"},
      {"a = \"x\" \"y\"", "expected `,`", "\"y\""},
      {"a:: = 1", "expected an identifier", "="},
      {"a::<T> = 1", "expected an identifier", "<"},
      {"a = f::<u8", "expected `,` or `>`", "u8"},
      // A value is an expression as the compiler parses one; each of these
      // fails there too (as a discriminant, through `rustc +nightly -Z
      // parse-crate-root-only`), at the same token.
      {"bound = struct", "expected an expression", "struct"},
      {"bound = \"T\", value = else", "expected an expression", "else"},
      {"value = 1 +", "expected an expression", "+"},
      {"value = a < b < c", "comparison operators cannot be chained", "<"},
      {"value = x.0u8", "suffixes on a tuple index are invalid", "0u8"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.content);
    tokens::Result<tokens::List<MetaItem>> items = parse_meta_list(lex(row.content));
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error().message, row.message);
    EXPECT_EQ(span_text(items.error().start), row.at);
  }
}

// Read from an attribute's group, a list that ends too early points at the
// group.
TEST(MetaList, AnErrorAtTheEndOfAGroupPointsAtTheGroup) {
  const TokenStream attribute = lex("#[vantrel(bound = )]");
  std::size_t position = 0;
  tokens::Result<Attribute> attr = parse_attribute_at(attribute, &position);
  ASSERT_TRUE(attr.ok());
  // Passes the group itself rather than its bare contents, so the parser has a span to fall back
  // on at the end. The same tokens without a group would report the `=`, as `a =` does in the
  // table above.
  tokens::Result<tokens::List<MetaItem>> items = parse_meta_list(*attr->list);
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error().message, "expected an expression");
  EXPECT_EQ(span_text(items.error().start), "(bound = )");
}

}  // namespace
}  // namespace vantrel::syntax
