// What the derive writes, printed as the tool prints it: the compact text
// lexes back to the very same tokens, spacing included, and nothing the
// derive returns nests deeper than the lexer reads.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "derive/entry.hpp"
#include "support.hpp"
#include "tokens/compile_error.hpp"
#include "tool_only/strings.hpp"

namespace vantrel {
namespace {

// The derive's output for `text`, which must lex back from its compact text
// to the same tokens, spacing included.
::testing::AssertionResult reads_back(const TokenStream& output) {
  const std::string text = tokens::to_compact_string(output);
  tokens::Result<TokenStream> again = tokens::lex_with_span(text, tokens::Span::call_site());
  if (!again) return ::testing::AssertionFailure() << "does not lex: " << again.error().message;
  if (!tokens::same_tokens(*again, output)) {
    return ::testing::AssertionFailure() << "lexes to other tokens:\n   printed: " << text
                                         << "\n  re-lexed: " << tokens::to_compact_string(*again);
  }
  return ::testing::AssertionSuccess();
}

TEST(PrintedExpansion, CompactTextLexesBackToTheSameTokensSpacingIncluded) {
  // Punctuation the header takes from the definition, joint there to what
  // followed it: `<>`, `,;`, `,>`, `>;`, `:>`, `+>`, `=`-less defaults.
  const char* cases[] = {
      "struct S<>;",
      "struct Tuple<>(T, u8) where T: Copy;",
      "struct S<T>(T) where T: Copy,;",
      "struct S<'a,>(&'a u8);",
      "struct S<'a, T,>(&'a T);",
      "struct S<const N: usize=3>;",
      "struct S<T:>(T);",
      "struct S<T: Copy+>(T);",
      "struct S<T=u8>(T);",
      "#[vantrel(bound = \"T:\")] struct S<T>(T);",
      "#[vantrel(bound = \"T:Copy+,\")] struct S<T,>(T);",
      "enum E<T,>where T: Copy,{ A(T), B }",
      "union U<>{ a: u8 }",
      "struct S<'a:'b,'b>(&'a &'b u8);",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const Source source(text);
    const TokenStream output = derive_vantrel(source.tokens());
    EXPECT_EQ(tokens::to_compact_string(output).find("compile_error"), std::string::npos);
    EXPECT_TRUE(reads_back(output));
  }
}

// `depth` groups around a field's type, in each place a definition can hide
// them: the type itself, a variant's field, a helper attribute's expression.
struct DeepShape {
  const char* name;
  std::function<std::string(int)> text;
};

std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<DeepShape> deep_shapes() {
  return {
      {"array type", [](int n) { return "struct S { f: " + repeat("[", n) + "u8" + repeat("; 1]", n) + " }"; }},
      {"tuple type", [](int n) { return "struct S(" + repeat("(", n) + "u8" + repeat(",)", n) + ");"; }},
      {"variant field",
       [](int n) { return "enum E { A, B { f: " + repeat("(", n) + "u8" + repeat(",)", n) + " } }"; }},
      {"value expression",
       [](int n) { return "struct S { #[vantrel(value = " + repeat("(", n) + "0" + repeat(")", n) + ")] f: u8 }"; }},
      {"with closure",
       [](int n) {
         return "struct S { #[vantrel(with = |u: &mut Unstructured| " + repeat("{", n) + "u.arbitrary()" +
                repeat("}", n) + ")] f: u8 }";
       }},
  };
}

TEST(PrintedExpansion, DeepestExpandableTypeReadsBackAndOneLevelMoreIsAnErrorAtTheDeepGroup) {
  for (const DeepShape& shape : deep_shapes()) {
    SCOPED_TRACE(shape.name);
    // From shallow to as deep as the lexer and the parser read: each output,
    // the implementation or the error, reads back.
    int deepest_expanded = -1;
    int refused = -1;
    for (int n = 230; refused < 0; ++n) {
      const std::string text = shape.text(n);
      if (!tokens::lex_with_span(text, tokens::Span::call_site())) break;
      const Source source(text);
      tokens::Result<syntax::InputItem> item = syntax::parse_input_item(source.tokens());
      if (!item) break;
      tokens::Result<TokenStream> output =
          expand_derive_vantrel(std::move(item).value(), tokens::nesting_depth(source.tokens()));
      if (output) {
        ASSERT_TRUE(reads_back(*output)) << n;
        deepest_expanded = n;
        continue;
      }
      refused = n;
      EXPECT_EQ(output.error().message,
                "the type nests too deeply for `Vantrel`: its implementation would nest delimiters deeper than "
                "256 levels");
      const std::string covered = source.covered(output.error());
      EXPECT_NE(std::string("([{").find(covered.empty() ? ' ' : covered[0]), std::string::npos) << covered;
      EXPECT_TRUE(reads_back(tokens::to_compile_error(output.error())));
    }
    // Only the last few levels below the lexer's limit are refused.
    EXPECT_GE(deepest_expanded, 240);
    EXPECT_EQ(refused, deepest_expanded + 1);
  }
}

// The derive checks the nesting of its output only where the definition
// comes within kImplementationNesting of the limit: every shape nests its
// implementation less than that much deeper than itself.
TEST(PrintedExpansion, ImplementationNestsLessThanItsMarginDeeperThanTheDefinition) {
  for (const DeepShape& shape : deep_shapes()) {
    for (int n : {0, 1, 20}) {
      const Source source(shape.text(n));
      const TokenStream output = derive_vantrel(source.tokens());
      EXPECT_EQ(tokens::to_compact_string(output).find("compile_error"), std::string::npos) << shape.name;
      EXPECT_LT(tokens::nesting_depth(output), tokens::nesting_depth(source.tokens()) + kImplementationNesting)
          << shape.name << " at " << n;
    }
  }
}

// The tool reads back what it printed, in both forms: a type at the deepest
// nesting it expands, one beyond (a compile error), and a header with `<>`.
TEST(PrintedExpansion, ToolReadsBackEveryOutputItPrinted) {
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/printing_in.rs", out = dir + "/printing_out.rs";
  const std::string deepest = repeat("[", 250) + "u8" + repeat("; 1]", 250);
  const std::string beyond = repeat("[", 251) + "u8" + repeat("; 1]", 251);
  const std::string sources[] = {
      "#[derive(Vantrel)] struct S { f: " + deepest + " }",
      "#[derive(Vantrel)] struct S { f: " + beyond + " }",
      "#[derive(Vantrel)] struct S<>; #[derive(Vantrel)] struct T<const N: usize=3>;",
  };
  const auto run = [](const std::string& arguments) {
    const int raw = std::system(("'" VANTREL_EXPAND_PATH "' " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  for (const std::string& source : sources) {
    for (const char* form : {"", "--pretty "}) {
      SCOPED_TRACE(std::string(form) + source.substr(0, 40));
      std::ofstream(in) << source;
      EXPECT_NE(run(std::string(form) + in + " >" + out), 2);
      EXPECT_EQ(run("--all " + out + " >/dev/null"), 0);
    }
  }
}

}  // namespace
}  // namespace vantrel
