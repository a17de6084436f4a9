// The entry, the output item and its header, the lifetime and the bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "derive/bounds.hpp"
#include "derive/entry.hpp"
#include "support.hpp"
#include "tokens/compile_error.hpp"
#include "tokens/literal.hpp"
#include "tool_only/strings.hpp"

namespace vantrel {
namespace {

// The parts of an output item `const _: () = { thread_local! {..} #[..] impl .. { .. } };`.
struct ItemParts {
  TokenStream counter_declaration;  // the content of `thread_local! { ... }`
  TokenStream header;               // from `impl` to the block
  TokenStream block;                // the methods
};

// Cuts the item at fixed token positions, so it fits only the exact shape the derive emits.
ItemParts split_item(const TokenStream& item) {
  // `const`, `_`, `:`, `()`, `=`, the braces and `;` make seven tokens, with the braces at index
  // 5. A compile error has eight tokens and is turned away here.
  if (item.size() != 7 || item[5].group() == nullptr) {
    // ADD_FAILURE records the failure without returning, and gtest's fatal assertions cannot be
    // used in a function that returns a value. The caller's own comparisons then run on empty
    // parts.
    ADD_FAILURE() << "not an output item: " << tokens::to_compact_string(item);
    return {};
  }
  const TokenStream& content = item[5].group()->stream();
  // Inside the braces, `std`, `:`, `:`, `thread_local` and `!` take indices 0 to 4, the macro's
  // braces 5, and the attribute's `#` and `[..]` 6 and 7. The header therefore starts with `impl`
  // at 8 and stops before the last token, the method block.
  return ItemParts{content[5].group()->stream(), content.slice(8, content.size() - 1),
                   content.back().group()->stream()};
}

// Runs the entry point, then its two stages by hand on the same source. If parsing or expansion
// fails, the entry's output must equal that stage's error passed through `to_compile_error`;
// otherwise it must equal the expanded item.
TEST(Entry, TurnsEveryFailureIntoOneCompileErrorAndEverythingElseIntoTheItem) {
  struct Case {
    const char* source;
    // False where the input is not a single struct, enum or union. A malformed `vantrel` attribute
    // still parses and fails only in the expansion.
    bool parses;
    const char* message;  // the expansion's error; empty: none or the parser's
  };
  const Case cases[] = {
      {"fn f() {}", false, ""},
      {"struct S; struct T;", false, ""},
      {"#[vantrel] struct S;", true, "invalid `vantrel` attribute. expected list"},
      {"#[vantrel(bound = 1)] struct S;", true, "invalid `vantrel` attribute. expected `bound = \"..\"`"},
      {"struct S { a: u8 }", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    const TokenStream output = derive_vantrel(source.tokens());
    tokens::Result<syntax::InputItem> parsed = syntax::parse_input_item(source.tokens());
    ASSERT_EQ(parsed.ok(), c.parses);
    if (!parsed.ok()) {
      EXPECT_EQ(output, tokens::to_compile_error(parsed.error()));
      continue;
    }
    tokens::Result<TokenStream> expanded = expand_derive_vantrel(std::move(parsed).value());
    if (*c.message == '\0') {
      ASSERT_TRUE(expanded.ok());
      EXPECT_EQ(output, *expanded);
      continue;
    }
    ASSERT_FALSE(expanded.ok());
    EXPECT_EQ(expanded.error().message, c.message);
    EXPECT_EQ(output, tokens::to_compile_error(expanded.error()));
    // The message travels in one string literal, quotes and backquotes intact.
    ASSERT_EQ(output.size(), 8u);
    // In `::core::compile_error!{..}` each `::` counts as two tokens, so the braces are the eighth
    // and last.
    const TokenStream& braces = output.back().group()->stream();
    ASSERT_EQ(braces.size(), 1u);
    // The fourth source gives a message that itself contains double quotes, so the literal's value
    // is compared and not its printed text.
    EXPECT_EQ(tokens::plain_string_value(*braces[0].literal()), c.message);
  }
}

// An error over several tokens uses two spans: the first seven output tokens point at the first
// offending token, `#`, while the braces and the message point at the last, the bracketed group.
// Together they mark the whole attribute.
TEST(Entry, CompileErrorCoversTheOffendingTokens) {
  Source source("#[vantrel = \"x\"] struct S;");
  const TokenStream output = derive_vantrel(source.tokens());
  EXPECT_TRUE(same_as(output, "::core::compile_error!{ \"invalid `vantrel` attribute. expected list\" }"));
  ASSERT_EQ(output.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(source.text_at(output[i].span()), "#") << i;
  EXPECT_EQ(source.text_at(output[7].span()), "[vantrel = \"x\"]");
  EXPECT_EQ(source.text_at(output[7].group()->stream()[0].span()), "[vantrel = \"x\"]");
}

TEST(ImplAssembly, PairBecomesOneItemWithCounterHeaderAndThreeMethods) {
  Source source("struct Pair { a: u8, b: u16 }");
  tokens::Result<TokenStream> output = expand_derive_vantrel(source.item());
  ASSERT_TRUE(output.ok()) << output.error().message;
  // The second body passes `&mut u` to field `a` and hands `u` itself to the last field, `b`. The
  // size hint lists one entry per field in declaration order.
  const std::string expected =
      "const _: () = { std::thread_local! { #[allow(non_upper_case_globals)]"
      " static RECURSIVE_COUNT_Pair: std::cell::Cell<u32> = std::cell::Cell::new(0); }"
      " #[automatically_derived] impl<'vantrel> vantrel::Vantrel<'vantrel> for Pair { " +
      testing::methods("RECURSIVE_COUNT_Pair",
                       "Ok(Pair { a: vantrel::Vantrel::vantrel(u)? , b: vantrel::Vantrel::vantrel(u)? , })",
                       "Ok(Pair { a: vantrel::Vantrel::vantrel(&mut u)? ,"
                       " b: vantrel::Vantrel::vantrel_take_rest(u)? , })") +
      " " +
      testing::size_hint_method(
          "vantrel::size_hint::recursion_guard(depth, |depth| vantrel::size_hint::and_all(&["
          "<u8 as vantrel::Vantrel> ::size_hint(depth), <u16 as vantrel::Vantrel> ::size_hint(depth)]))") +
      " } };";
  EXPECT_TRUE(same_as(*output, expected));
}

// Headers and counters, default bounds and `bound = "..."` alike: the
// implementation's parameters, the trait's lifetime argument, the type's
// arguments and its where clause.
TEST(ImplAssembly, HeaderCarriesTheBoundedGenericsAndTheCounterTheTypeName) {
  struct Case {
    const char* source;
    // The type's name is appended with its case unchanged, which Rust's naming lint for statics
    // would report without the `allow` attribute.
    const char* counter;
    const char* header;
  };
  // `'vantrel` stands after the type's own lifetimes, which it must outlive, and before the type
  // parameters, because Rust wants lifetimes first. Defaults such as `= u8` and `= 4` disappear,
  // since an `impl` does not accept them. In `Arr` only `T` gains the trait bound; the const
  // parameter `N` just keeps its type. After `for` the parameters are bare names, and the where
  // clause is carried over as written.
  const Case cases[] = {
      {"struct Unit;", "RECURSIVE_COUNT_Unit", "impl<'vantrel> vantrel::Vantrel<'vantrel> for Unit"},
      {"struct Wrap<'a, T: Clone> where T: Default { x: &'a T }", "RECURSIVE_COUNT_Wrap",
       "impl<'a, 'vantrel: 'a, T: Clone + vantrel::Vantrel<'vantrel> , > vantrel::Vantrel<'vantrel>"
       " for Wrap<'a, T> where T: Default"},
      {"struct Arr<T = u8, const N: usize = 4>([T; N]);", "RECURSIVE_COUNT_Arr",
       "impl<'vantrel, T: vantrel::Vantrel<'vantrel> , const N: usize , > vantrel::Vantrel<'vantrel>"
       " for Arr<T, N>"},
      {"struct Two<'a, 'b>(&'a u8, &'b u8);", "RECURSIVE_COUNT_Two",
       "impl<'a, 'b, 'vantrel: 'a + 'b> vantrel::Vantrel<'vantrel> for Two<'a, 'b>"},
      {"enum Tree<T> where T: Copy { Leaf(T), Node(Box<Tree<T>>, Box<Tree<T>>) }", "RECURSIVE_COUNT_Tree",
       "impl<'vantrel, T: vantrel::Vantrel<'vantrel> , > vantrel::Vantrel<'vantrel> for Tree<T> where T: Copy"},
      {"union U<T: Copy> { a: T }", "RECURSIVE_COUNT_U",
       "impl<'vantrel, T: Copy + vantrel::Vantrel<'vantrel> , > vantrel::Vantrel<'vantrel> for U<T>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    tokens::Result<TokenStream> output = expand_derive_vantrel(source.item());
    ASSERT_TRUE(output.ok()) << output.error().message;
    const ItemParts parts = split_item(*output);
    EXPECT_TRUE(same_as(parts.counter_declaration,
                        std::string("#[allow(non_upper_case_globals)] static ") + c.counter +
                            ": std::cell::Cell<u32> = std::cell::Cell::new(0);"));
    EXPECT_TRUE(same_as(parts.header, c.header));
  }
}

// The first error in step order is the only one reported.
TEST(ImplAssembly, ReportsTheFirstErrorInStepOrder) {
  testing::expect_derive_errors({
      {"#[vantrel] struct S { #[vantrel] a: u8 }",
       {"invalid `vantrel` attribute. expected list", "#[vantrel]"}},
      {"#[vantrel(bound = \"X\")] struct S<T> { #[vantrel()] a: T }",
       {"#[vantrel] cannot be empty.", "vantrel()"}},
      {"#[vantrel(bound = \"X\")] struct S<T> { a: T }",
       {"invalid `vantrel` attribute. too many bounds, only 0 out of 1 are applicable", "<call site>"}},
      {"enum E { A(#[vantrel(skip)] u8), B(#[vantrel] u8) }",
       {"Unknown option for #[vantrel]: `skip`", "skip"}},
  });
}

// By default a type parameter keeps its inline bounds and gains the trait bound. Once a `bound` is
// given, the inline bounds are dropped and only parameters named in a bound string get bounds
// again.
TEST(Bounds, DefaultBoundOrUserBoundsByNameWithTheCountCheck) {
  struct Case {
    const char* source;
    const char* header;  // empty: the error below
    const char* error;
  };
  // A bare `T:` or a trailing `+` must not lead to a doubled separator before the trait bound.
  // Several `bound` entries are pooled. The error compares matched type parameters with bounds
  // given: `T: Clone, T: Debug` on `S<T>` is one parameter against two bounds, hence 1 out of 2. A
  // const parameter does not match, so `N: A` gives 0 out of 1.
  const Case cases[] = {
      {"struct S<T: Clone, U>(T, U);",
       "impl<'vantrel, T: Clone + vantrel::Vantrel<'vantrel> , U: vantrel::Vantrel<'vantrel> , >"
       " vantrel::Vantrel<'vantrel> for S<T, U>",
       ""},
      {"struct S;", "impl<'vantrel> vantrel::Vantrel<'vantrel> for S", ""},
      {"struct S<'a, 'b: 'a>(&'a u8, &'b u8);",
       "impl<'a, 'b: 'a, 'vantrel: 'a + 'b> vantrel::Vantrel<'vantrel> for S<'a, 'b>", ""},
      {"struct S<T:>(T);", "impl<'vantrel, T: vantrel::Vantrel<'vantrel> , > vantrel::Vantrel<'vantrel> for S<T>",
       ""},
      {"struct S<T: Clone +>(T);",
       "impl<'vantrel, T: Clone + vantrel::Vantrel<'vantrel> , > vantrel::Vantrel<'vantrel> for S<T>", ""},
      {"#[vantrel(bound = \"T: Clone\")] struct S<T: Copy, U: Default>(T, U);",
       "impl<'vantrel, T: Clone, U , > vantrel::Vantrel<'vantrel> for S<T, U>", ""},
      {"#[vantrel(bound = \"\")] struct S<T: Copy = u8>(T);",
       "impl<'vantrel, T , > vantrel::Vantrel<'vantrel> for S<T>", ""},
      {"#[vantrel(bound = \"T: A\", bound = \"U: B\")] struct S<T, U>(T, U);",
       "impl<'vantrel, T: A, U: B , > vantrel::Vantrel<'vantrel> for S<T, U>", ""},
      {"#[vantrel(bound = \"T: A\")] struct S<T, const N: usize>([T; N]);",
       "impl<'vantrel, T: A, const N: usize , > vantrel::Vantrel<'vantrel> for S<T, N>", ""},
      {"#[vantrel(bound = \"T: Clone, T: Debug\")] struct S<T>(T);", "",
       "invalid `vantrel` attribute. too many bounds, only 1 out of 2 are applicable"},
      {"#[vantrel(bound = \"X: Clone\")] struct S<T>(T);", "",
       "invalid `vantrel` attribute. too many bounds, only 0 out of 1 are applicable"},
      {"#[vantrel(bound = \"T: A\", bound = \"U: B\")] struct S<T>(T);", "",
       "invalid `vantrel` attribute. too many bounds, only 1 out of 2 are applicable"},
      {"#[vantrel(bound = \"N: A\")] struct S<const N: usize>;", "",
       "invalid `vantrel` attribute. too many bounds, only 0 out of 1 are applicable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    tokens::Result<TokenStream> output = expand_derive_vantrel(source.item());
    if (*c.header == '\0') {
      EXPECT_TRUE(fails_with(source, output, {c.error, "<call site>"}));
      continue;
    }
    ASSERT_TRUE(output.ok()) << output.error().message;
    EXPECT_TRUE(same_as(split_item(*output).header, c.header));
  }
}

// Only the lifetimes themselves are taken over: the `cfg` attribute, the bound in `'b: 'a` and the
// type parameter `T` do not reach the result.
TEST(Bounds, LifetimesPrintBareAndBoundedFromTheLifetimesOnly) {
  Source source("struct S<#[cfg(x)] 'a, T, 'b: 'a>(&'a T, &'b T);");
  const VantrelLifetimes lifetimes = build_vantrel_lifetime(source.item().generics);
  EXPECT_TRUE(same_as(syntax::to_tokens(lifetimes.bare), "'vantrel"));
  // A lifetime is two tokens, apostrophe and name, so `'vantrel: 'a + 'b` has `vantrel` at 1, `a`
  // at 4 and `b` at 7.
  const TokenStream bounded = syntax::to_tokens(lifetimes.bounded);
  EXPECT_TRUE(same_as(bounded, "'vantrel: 'a + 'b"));
  // The bounds are copies of the type's lifetimes, spans included.
  EXPECT_EQ(source.text_at(bounded[4].span()), "a");
  EXPECT_EQ(source.text_at(bounded[7].span()), "b");
  EXPECT_TRUE(bounded[0].span().is_call_site());
}

// Which tokens of the header come from the input and which the derive made.
TEST(Bounds, HeaderKeepsInputSpansForCopiedTokens) {
  Source source("#[vantrel(bound = \"T: Clone\")] struct S<'a, T, U: Copy>(&'a T, U);");
  tokens::Result<TokenStream> output = expand_derive_vantrel(source.item());
  ASSERT_TRUE(output.ok()) << output.error().message;
  const TokenStream header = split_item(*output).header;
  // Fatal, because the table below addresses tokens by position and holds only for this exact
  // header.
  ASSERT_TRUE(same_as(header, "impl<'a, 'vantrel: 'a, T: Clone, U , > vantrel::Vantrel<'vantrel> for S<'a, T, U>"));
  const std::string literal = "\"T: Clone\"";
  // Each apostrophe, `:` and angle bracket counts as its own token. Tokens parsed out of the bound
  // string carry the span of the whole literal, so `T` at 11 points at the string and not at the
  // parameter's declaration.
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {0, "<call site>"},   // impl
      {3, "a"},             // the type's lifetime
      {6, "<call site>"},   // vantrel
      {9, "a"},             // the bound copied from 'a
      {11, literal},        // T from the bound string
      {13, literal},        // Clone
      {15, "U"},            // U keeps its own span, its bounds dropped
      {18, "<call site>"},  // vantrel of the trait path
      {27, "S"},            // the type's name
  };
  for (const auto& [index, text] : expected) {
    EXPECT_EQ(source.text_at(header[index].span()), text) << index;
  }
}

}  // namespace
}  // namespace vantrel
