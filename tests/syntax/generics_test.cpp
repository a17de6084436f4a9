// Generics printed for an implementation, and type-parameter lists read from
// the string of `bound = "..."`.

#include <gtest/gtest.h>

#include "support.hpp"
#include "syntax/generics.hpp"
#include "syntax/item.hpp"
#include "tokens/print.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::syntax {
namespace {

using testing::lex;
using testing::span_text;
using tokens::TokenStream;

// Parses a whole definition and keeps only its generics. A failed parse is recorded with EXPECT,
// since gtest's ASSERT cannot be used in a function that returns a value; the caller then goes on
// with empty generics, so its later comparisons may fail as well.
Generics generics_of(const char* definition) {
  tokens::Result<InputItem> item = parse_input_item(lex(definition));
  EXPECT_TRUE(item.ok()) << definition << ": " << item.error().message;
  return item.ok() ? item->generics : Generics{};
}

// Compares tokens and ignores spacing, so the expected text in a table may be spaced for reading.
// That text goes through the lexer too, and an empty string stands for an empty stream.
void expect_tokens(const TokenStream& actual, const char* expected) {
  EXPECT_TRUE(testing::same_tokens_any_spacing(actual, lex(expected)))
      << "got `" << tokens::to_compact_string(actual) << "`, want `" << expected << "`";
}

// One definition and the three pieces an implementation is built from. An empty string means that
// the piece prints no tokens at all, not even `<>` or `where`.
struct SplitCase {
  const char* definition;
  const char* impl_generics;
  const char* type_generics;
  const char* where_clause;
};

// Lifetimes print first; defaults never print; a parameter printed after one
// that had no comma of its own gets one; bounds keep what was written.
const SplitCase kSplits[] = {
    {"struct S;", "", "", ""},
    {"struct S<>;", "", "", ""},
    {"struct S<T>(T);", "<T>", "<T>", ""},
    {"struct S<'a, 'b: 'a + 'static, T: Clone + 'a, U = u8, const N: usize = 4>;",
     "<'a, 'b: 'a + 'static, T: Clone + 'a, U, const N: usize>", "<'a, 'b, T, U, N>", ""},
    {"struct S<T, 'a>;", "<'a, T,>", "<'a, T,>", ""},
    {"struct S<T, 'a, U, 'b>;", "<'a, 'b, T, U,>", "<'a, 'b, T, U,>", ""},
    {"struct S<T,>;", "<T,>", "<T,>", ""},
    {"struct S<'a:, T:>;", "<'a, T>", "<'a, T>", ""},
    {"struct S<T: Clone +>;", "<T: Clone +>", "<T>", ""},
    {"struct S<#[cfg(x)] 'a, #[cfg(y)] T: Default = u8, #[cfg(z)] const N: u8 = 1>;",
     "<#[cfg(x)] 'a, #[cfg(y)] T: Default, #[cfg(z)] const N: u8>", "<'a, T, N>", ""},
    {"struct S<F: for<'a> Fn(&'a u8) -> u8 + ?Sized>;", "<F: for<'a> Fn(&'a u8) -> u8 + ?Sized>", "<F>", ""},
    {"struct S<T>(T) where T: Clone;", "<T>", "<T>", "where T: Clone"},
    {"struct S<T> where T: Clone, Vec<T>: Default, { a: T }", "<T>", "<T>",
     "where T: Clone, Vec<T>: Default,"},
    {"struct S<T> where { a: T }", "<T>", "<T>", ""},
};

TEST(Generics, SplitForAnImplementation) {
  for (const SplitCase& row : kSplits) {
    SCOPED_TRACE(row.definition);
    const Generics generics = generics_of(row.definition);
    // For `struct S<T, 'a>;` the lifetime moves to the front and, having no comma of its own, gets
    // one, while `T` keeps the comma written after it: `<'a, T,>`.
    expect_tokens(impl_generics_tokens(generics), row.impl_generics);
    expect_tokens(type_generics_tokens(generics), row.type_generics);
    expect_tokens(where_clause_tokens(generics), row.where_clause);
  }
}

// Written tokens keep their spans; the comma the split adds is new.
TEST(Generics, SplitKeepsWrittenSpansAndAddsCallSiteCommas) {
  const Generics generics = generics_of("struct S<T, 'a>(T, &'a u8);");
  // The pairs stay in source order, so `T` is at index 0 and `'a` at index 1; only printing puts
  // the lifetime first.
  const auto& type = generics.params.pairs[0].value.get<TypeParam>();
  const auto& lifetime = generics.params.pairs[1].value.get<LifetimeParam>();
  // Spans in printed order: `<`, the two tokens of `'a`, the added comma, `T`, the comma written
  // after `T`, `>`. Only the added comma has the call-site span.
  const std::vector<tokens::Span> expected = {
      generics.lt->span,       lifetime.lifetime.apostrophe.span, lifetime.lifetime.ident.span,
      tokens::Span::call_site(), type.name.span,                   generics.params.pairs[0].punct->span,
      generics.gt->span,
  };
  // Neither parameter has a bound or a default, so both forms print the same tokens and one list
  // of spans serves for both.
  EXPECT_EQ(testing::all_spans(impl_generics_tokens(generics)), expected);
  EXPECT_EQ(testing::all_spans(type_generics_tokens(generics)), expected);
}

// What the derive does to the generics before it splits them: default
// bounds pushed onto type parameters, user bounds replacing a parameter,
// and the bounded `'vantrel` appended last. Appending gives the parameter
// before it a comma, which then trails the last type or const parameter.
TypeParamBound vantrel_bound() {
  tokens::Result<TypeParamBound> bound = parse_type_param_bound(lex("vantrel::Vantrel<'vantrel>"));
  EXPECT_TRUE(bound.ok());
  return *bound;
}

// Bounds the new lifetime by each lifetime parameter already declared: `'a, 'b: 'a, T,` gives
// `'vantrel: 'a + 'b`. With none declared it has no bounds and prints as plain `'vantrel`.
void append_bounded_lifetime(Generics& generics) {
  LifetimeParam vantrel;
  vantrel.lifetime = Lifetime::make("'vantrel");
  for (const auto& pair : generics.params.pairs) {
    if (const auto* lifetime = pair.value.get_if<LifetimeParam>()) vantrel.bounds.push(lifetime->lifetime);
  }
  // The push comes after the loop, so that `'vantrel` is not among its own bounds.
  generics.params.push(std::move(vantrel));
}

TEST(Generics, SplitAfterTheDeriveAddsBoundsAndItsLifetime) {
  struct Case {
    const char* definition;
    const char* user_bounds;  // replaces parameters by name; nullptr: default bounds
    const char* impl_generics;
    const char* type_generics;
  };
  const Case cases[] = {
      {"struct Unit;", nullptr, "<'vantrel>", ""},
      {"struct Wrap<'a, T: Clone> where T: Default { a: &'a T }", nullptr,
       "<'a, 'vantrel: 'a, T: Clone + vantrel::Vantrel<'vantrel>,>", "<'a, T>"},
      {"struct Arr<T = u8, const N: usize = 4>;", nullptr,
       "<'vantrel, T: vantrel::Vantrel<'vantrel>, const N: usize,>", "<T, N>"},
      {"struct S<'a, 'b: 'a, T,>(&'a T, &'b T);", nullptr,
       "<'a, 'b: 'a, 'vantrel: 'a + 'b, T: vantrel::Vantrel<'vantrel>,>", "<'a, 'b, T,>"},
      {"struct S<T: Copy, U: Default = u8>(T, U);", "T: Clone", "<'vantrel, T: Clone, U,>", "<T, U>"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.definition);
    Generics generics = generics_of(row.definition);
    // Without user bounds the list is read from an empty stream, which parses as an empty list.
    tokens::Result<Punctuated<TypeParam, ','>> user =
        parse_type_param_list(row.user_bounds ? lex(row.user_bounds) : TokenStream());
    ASSERT_TRUE(user.ok());
    for (auto& pair : generics.params.pairs) {
      auto* type = pair.value.get_if<TypeParam>();
      if (type == nullptr) continue;
      if (row.user_bounds == nullptr) {
        // The bound is added after those already written, so `T: Clone` becomes `T: Clone +
        // vantrel::Vantrel<'vantrel>`.
        type->bounds.push(vantrel_bound());
        continue;
      }
      const TypeParam* replacement = nullptr;
      for (const auto& candidate : user->pairs) {
        // Names are compared by text, because the two parameters come from separately lexed
        // inputs. If a name were listed twice, the last entry would win.
        if (candidate.value.name.text == type->name.text) replacement = &candidate.value;
      }
      // The whole parameter is replaced, so in the last case `T: Copy` turns into `T: Clone` and
      // `Copy` is gone. The comma belongs to the pair, not to the value, and stays.
      if (replacement != nullptr) {
        *type = *replacement;
      } else {
        // A parameter the user did not name loses its own bounds once user bounds are given: `U:
        // Default = u8` prints as `U`.
        type->bounds.clear();
        type->default_type.reset();
      }
    }
    // Taken before the lifetime is appended, since the type itself does not declare `'vantrel`.
    // For `struct Unit;` this stays empty while the impl generics become `<'vantrel>`. Printed
    // later, it would also show the comma that appending adds.
    const TokenStream type_generics = type_generics_tokens(generics);
    append_bounded_lifetime(generics);
    expect_tokens(impl_generics_tokens(generics), row.impl_generics);
    expect_tokens(type_generics, row.type_generics);
  }
}

// --- Type-parameter lists --------------------------------------------------

TEST(TypeParamList, ReadsTheParametersAsWritten) {
  struct Case {
    const char* content;
    // The expected parameter names in order, joined by single spaces; a raw name keeps its `r#`.
    const char* names;
  };
  const Case cases[] = {
      {"", ""},
      {"T", "T"},
      {"T,", "T"},
      {"T: Clone, U: Default + 'a,", "T U"},
      {"#[cfg(x)] T: Tr<A = B> + ?Sized = Vec<u8>, U = u8", "T U"},
      {"F: for<'a> Fn(&'a u8) -> Box<dyn Fn() + Send>, r#G:", "F r#G"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.content);
    const TokenStream stream = lex(row.content);
    tokens::Result<Punctuated<TypeParam, ','>> params = parse_type_param_list(stream);
    ASSERT_TRUE(params.ok()) << params.error().message;
    std::string names;
    TokenStream printed;
    for (const auto& pair : params->pairs) {
      names += (names.empty() ? "" : " ") + pair.value.name.text;
      // Unlike the split for an implementation, this prints a parameter in full, with its default
      // and even the bare colon of `r#G:`. Each comma is printed only where the pair holds one, so
      // a trailing comma must survive too.
      printed.append(to_tokens(pair.value));
      if (pair.punct) printed.push(*pair.punct);
    }
    EXPECT_EQ(names, row.names);
    EXPECT_TRUE(tokens::same_tokens(printed, stream)) << tokens::to_compact_string(printed);
  }
}

TEST(TypeParamList, RejectsWhatIsNoTypeParameterList) {
  struct Case {
    const char* content;
    const char* message;
    // Source text of the token the error starts at. A lifetime is two tokens, so its error shows
    // only `'`. Where the input ends too early, as in `T =`, it is the last token.
    const char* at;
  };
  // The expected separators narrow as a parameter is read: `:`, `=` or `,` after the name, `+`,
  // `=` or `,` after a bound, and only `,` after a default.
  const Case cases[] = {
      {"'a: 'b", "expected a type parameter, found a lifetime", "'"},
      {"T, 'a", "expected a type parameter, found a lifetime", "'"},
      {"const N: usize", "expected a type parameter, found a const parameter", "const"},
      {"Vec<T>: Clone", "expected `:`, `=` or `,`", "<"},
      {"T U", "expected `:`, `=` or `,`", "U"},
      {"T: Clone Copy", "expected `+`, `=` or `,`", "Copy"},
      {"T = u8 u16", "expected `,`", "u16"},
      {"T: Clone,, U", "expected a type parameter", ","},
      {"Self: Clone", "expected a type parameter", "Self"},
      {"T: ?", "expected a trait or a lifetime", "?"},
      {"T =", "expected a type", "="},
      {"&T: Clone", "expected a type parameter", "&"},
      {"for<'a> T: Tr<'a>", "expected a type parameter", "for"},
      {"T: Clone; U", "expected `+`, `=` or `,`", ";"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.content);
    tokens::Result<Punctuated<TypeParam, ','>> params = parse_type_param_list(lex(row.content));
    ASSERT_FALSE(params.ok());
    EXPECT_EQ(params.error().message, row.message);
    EXPECT_EQ(span_text(params.error().start), row.at);
  }
}

// The content of a string literal is lexed with the literal's span on every
// token, so that errors point at the literal.
TEST(TypeParamList, ErrorsInAStringPointAtTheLiteral) {
  // Lexing a quoted string as source gives a literal with a real span, which the content is then
  // lexed with.
  const TokenStream attribute = lex("\"T: Clone U\"");
  const tokens::Span literal = attribute[0].span();
  tokens::Result<TokenStream> content = tokens::lex_with_span("T: Clone U", literal);
  ASSERT_TRUE(content.ok());
  tokens::Result<Punctuated<TypeParam, ','>> params = parse_type_param_list(*content);
  ASSERT_FALSE(params.ok());
  EXPECT_EQ(params.error().start, literal);
  EXPECT_EQ(params.error().end, literal);

  // Here the error is at the end of the content, after `=`; the bare `T:` is accepted. That error
  // takes the span of the last token, which is again the literal's.
  tokens::Result<TokenStream> unfinished = tokens::lex_with_span("T:, U =", literal);
  ASSERT_TRUE(unfinished.ok());
  params = parse_type_param_list(*unfinished);
  ASSERT_FALSE(params.ok());
  EXPECT_EQ(params.error().start, literal);
}

// The whole stream must be one bound. `Clone + Copy` therefore fails at the `+`, and an empty
// stream fails too, although an empty parameter list is accepted.
TEST(TypeParamBound, ReadsExactlyOneBound) {
  for (const char* bound : {"vantrel::Vantrel<'vantrel>", "'a", "?Sized", "for<'a> Fn(&'a u8)", "(Clone)"}) {
    EXPECT_TRUE(parse_type_param_bound(lex(bound)).ok()) << bound;
  }
  tokens::Result<TypeParamBound> two = parse_type_param_bound(lex("Clone + Copy"));
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().message, "unexpected token after the bound");
  EXPECT_EQ(span_text(two.error().start), "+");
  EXPECT_FALSE(parse_type_param_bound(TokenStream()).ok());
}

}  // namespace
}  // namespace vantrel::syntax
