// The pretty form's line wrapping: where a line too long for the width
// breaks, and that breaking keeps every token.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::tokens {
namespace {

// A failed EXPECT does not stop the test, and an ASSERT cannot be used in a function that returns
// a value, so a failed lex yields an empty stream. Without that branch the result would be
// dereferenced with no value in it.
TokenStream lexed(const std::string& text) {
  Result<TokenStream> tokens = lex_with_span(text, Span::call_site());
  EXPECT_TRUE(tokens.ok()) << text;
  return tokens.ok() ? *tokens : TokenStream();
}

// Counts bytes, without the line break that getline removes. That equals the printed width because
// the text measured below is ASCII. An empty text gives 0.
std::size_t longest_line(const std::string& text) {
  std::istringstream lines(text);
  std::size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  return longest;
}

TEST(PrettyWrap, LongLinesBreakTheWayFormattedRustDoes) {
  // Each case sets its own width, so that a short input is enough to show one breaking rule.
  struct Case {
    const char* what;
    std::size_t width;
    std::string input;
    std::string pretty;
  };
  // The second case would take 55 characters on one line, over its width of 30, so each argument
  // gets a line of its own, four columns in. No comma is added after `second_argument`, since that
  // would be a new token; a trailing comma appears only where the input has one. The `static` case
  // would take 46 of 40, and breaking after `=` leaves lines of 32 and 17. The `where` case would
  // fit easily in its 100 columns, which shows that the clause breaks whatever the width.
  const std::vector<Case> cases = {
      {"what fits stays on one line", 40, "f (a , b) ;", "f(a, b);\n"},
      {"arguments one a line", 30, "let x = function_name (first_argument , second_argument) ;",
       "let x = function_name(\n    first_argument,\n    second_argument\n);\n"},
      {"a trailing comma stays", 15, "call (alpha , beta ,) ;", "call(\n    alpha,\n    beta,\n);\n"},
      {"an array as the only argument overflows", 30, "f (& [alpha_beta , gamma_delta , epsilon])",
       "f(&[\n    alpha_beta,\n    gamma_delta,\n    epsilon\n])\n"},
      {"a closure as the last argument overflows", 44,
       "guard (depth , | depth | all (& [first_value (depth) , second_value (depth)]))",
       "guard(depth, |depth| all(&[\n    first_value(depth),\n    second_value(depth)\n]))\n"},
      {"a closure with a block keeps it on the line", 30,
       "counter . with (| count | { count . set (1) ; }) ? ;",
       "counter.with(|count| {\n    count.set(1);\n})?;\n"},
      {"inner lists break only when they still do not fit", 30,
       "outer (short (a) , inner_call (argument_one , argument_two))",
       "outer(\n    short(a),\n    inner_call(\n        argument_one,\n        argument_two\n    )\n)\n"},
      {"a value too long after `=` goes below it", 40,
       "static COUNTER_NAME : Cell < u32 > = Cell :: new (0) ;",
       "static COUNTER_NAME: Cell<u32> =\n    Cell::new(0);\n"},
      {"an impl header breaks before `for`", 50,
       "impl < 'v , T : Trait < 'v > > Trait < 'v > for LongTypeName < T > { fn f () { } }",
       "impl<'v, T: Trait<'v>> Trait<'v>\n    for LongTypeName<T>\n{\n    fn f() {}\n}\n"},
      {"then after its generic parameters", 40,
       "impl < 'v , T : Trait < 'v > , U : Other > Trait < 'v > for Name < T , U > { }",
       "impl<'v, T: Trait<'v>, U: Other>\n    Trait<'v> for Name<T, U>\n{}\n"},
      {"then one generic parameter a line", 30,
       "impl < 'v , T : Trait < 'v > , U : Other < 'v > > Trait for Name < T , U > { }",
       "impl<\n        'v,\n        T: Trait<'v>,\n        U: Other<'v>\n    > Trait for Name<T, U>\n{}\n"},
      {"a where clause: one predicate a line", 100,
       "impl < T > Trait for Name < T > where T : Copy , T : Clone { fn f () { } }",
       "impl<T> Trait for Name<T>\nwhere\n    T: Copy,\n    T: Clone\n{\n    fn f() {}\n}\n"},
      {"a qualified path breaks inside its `<>` last", 50,
       "f (< SomeLongType < Argument > as vantrel :: Trait > :: size_hint (depth))",
       "f(\n    <\n        SomeLongType<Argument> as vantrel::Trait\n    >::size_hint(depth)\n)\n"},
      {"nested brace levels count their indentation", 30,
       "mod m { fn g () { call (argument_one , argument_two) ; } }",
       "mod m {\n    fn g() {\n        call(\n            argument_one,\n            argument_two\n        );\n    }\n}\n"},
      {"what cannot break stays long", 10, "a_very_long_identifier ;", "a_very_long_identifier;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TokenStream tokens = lexed(c.input);
    const std::string pretty = to_pretty_string(tokens, c.width);
    EXPECT_EQ(pretty, c.pretty);
    // The comparison above fixes the layout, this one the content: lexing the printed text again
    // shows a token lost or added by a line break, even where the expected text holds the same
    // mistake.
    EXPECT_TRUE(same_tokens_ignoring_spacing(lexed(pretty), tokens)) << pretty;
  }
}

TEST(PrettyWrap, EveryWidthKeepsTheTokensAndBreaksWhereItCan) {
  // A derive-like expansion printed at every width from narrow to wide: the
  // tokens never change, and each line fits unless it is one unbreakable run.
  const TokenStream tokens = lexed(
      "const _ : () = { impl < 'vantrel , T : vantrel :: Vantrel < 'vantrel > , > vantrel :: Vantrel < "
      "'vantrel > for Pair < T > where T : Copy { fn size_hint (depth : usize) -> (usize , Option < usize >) "
      "{ vantrel :: size_hint :: recursion_guard (depth , | depth | vantrel :: size_hint :: and_all (& [< u8 "
      "as vantrel :: Vantrel > :: size_hint (depth) , < T as vantrel :: Vantrel > :: size_hint (depth)])) } "
      "fn vantrel (u : & mut Unstructured < 'vantrel >) -> Result < Self > { let result = (|| { Ok (Pair { a "
      ": vantrel :: Vantrel :: vantrel (u) ? , }) }) () ; result } } } ;");
  // Tries 31 widths, 20 to 140 in steps of 4, and meets 80 exactly, where the length check begins.
  for (std::size_t width = 20; width <= 140; width += 4) {
    SCOPED_TRACE(width);
    const std::string pretty = to_pretty_string(tokens, width);
    EXPECT_TRUE(same_tokens_ignoring_spacing(lexed(pretty), tokens)) << pretty;
    // At narrower widths the indentation plus a run without a break point may pass the limit, so
    // only the tokens are compared there.
    if (width >= 80) {
      EXPECT_LE(longest_line(pretty), width) << pretty;
    }
  }
  // Leaving out the width must mean kPrettyLineWidth.
  EXPECT_EQ(to_pretty_string(tokens), to_pretty_string(tokens, kPrettyLineWidth));
}

TEST(PrettyWrap, DeeplyNestedGenericArgumentsKeepEveryToken) {
  // Generic arguments are not token groups, so the lexer does not bound
  // their nesting; past a depth they no longer break as lists and print as
  // plain operators, still every one of them.
  const std::size_t depth = 3000;
  std::string input = "fn f(x: ";
  // Opens `Vec<` 3000 times; the second loop adds a `>` for each. The parentheses then hold 9003
  // tokens at one level: `x`, `:`, 6000 from the openings, `u8` and 3000 closing `>`.
  for (std::size_t i = 0; i < depth; ++i) input += "Vec<";
  input += "u8";
  for (std::size_t i = 0; i < depth; ++i) input += ">";
  input += ") {}";
  const TokenStream tokens = lexed(input);
  const std::string pretty = to_pretty_string(tokens);
  // The layout is left open here. What counts is that printing comes to an end at this depth and
  // that its text lexes to the same tokens.
  EXPECT_TRUE(same_tokens_ignoring_spacing(lexed(pretty), tokens));
}

TEST(PrettyForm, PunctuationAloneIsNotPrintedAgainstPunctuationItWouldJoin) {
  // Two alone `:` are no path separator, `! =` no `!=`: where the lexer
  // would read the printed characters as one operator, a space keeps them
  // apart, and lexing the pretty form gives back every spacing.
  const char* const inputs[] = {"m!(: :)", "m!(a :: :b)", "m!(! =)", "m!(= >)", "m!(- >)", "m!(& &x)",
                                "m!(| |)", "m!(< -)", "m!(. . .)", "m!(: : :)"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    const TokenStream tokens = lexed(input);
    const std::string pretty = to_pretty_string(tokens);
    // `==` is stricter than same_tokens_ignoring_spacing, which the other tests use. Were `m!(=
    // >)` printed as `m!(=>)`, the characters would be the same, but `=` would come back Joint
    // instead of Alone and the streams would differ.
    EXPECT_EQ(lexed(pretty), tokens) << pretty;
  }
}

}  // namespace
}  // namespace vantrel::tokens
