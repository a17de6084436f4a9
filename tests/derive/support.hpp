// Helpers shared by the derive tests: source text with spans, and token
// comparison that names both sides when they differ.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "derive/entry.hpp"
#include "derive/field_attributes.hpp"
#include "syntax/item.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/streams.hpp"
#include "tool_only/strings.hpp"

namespace vantrel::testing {

// Rust source lexed into a map, so that spans can be read back as text.
class Source {
 public:
  explicit Source(std::string_view text) {
    file_ = map_.add_file("test.rs", std::string(text));
    tokens::Result<tokens::TokenStream> lexed = tokens::lex(map_, file_);
    if (!lexed) ADD_FAILURE() << "does not lex: " << lexed.error().message << "\n" << text;
    if (lexed) tokens_ = *lexed;
  }

  const tokens::TokenStream& tokens() const { return tokens_; }

  // The parsed type definition; the test fails when it does not parse.
  syntax::InputItem item() const {
    tokens::Result<syntax::InputItem> parsed = syntax::parse_input_item(tokens_);
    if (!parsed) {
      ADD_FAILURE() << "does not parse: " << parsed.error().message;
      return syntax::InputItem{};
    }
    return std::move(parsed).value();
  }

  // The source text from the start of `first` to the end of `last`, or
  // "<call site>" when either is the call site.
  std::string covered(tokens::Span first, tokens::Span last) const {
    std::optional<tokens::SourceLocation> a = map_.locate(first);
    std::optional<tokens::SourceLocation> b = map_.locate(last);
    if (!a || !b) return "<call site>";
    return std::string(map_.file_text(file_).substr(a->start_offset, b->end_offset - a->start_offset));
  }
  std::string covered(const tokens::Diagnostic& error) const { return covered(error.start, error.end); }
  std::string text_at(tokens::Span span) const { return covered(span, span); }

 private:
  tokens::SourceMap map_;
  tokens::FileId file_;
  tokens::TokenStream tokens_;
};

// The constructors of every field of `item`; the test fails when a field's
// helper attribute is an error.
inline ItemConstructors constructors_of(const syntax::InputItem& item) {
  tokens::Result<ItemConstructors> constructors = determine_item_constructors(item);
  if (!constructors) {
    ADD_FAILURE() << "field attributes fail: " << constructors.error().message;
    return {};
  }
  return std::move(constructors).value();
}

// Rust source lexed with call-site spans: what generated tokens look like.
inline tokens::TokenStream rust(std::string_view text) {
  tokens::Result<tokens::TokenStream> lexed = tokens::lex_with_span(text, tokens::Span::call_site());
  if (!lexed) {
    ADD_FAILURE() << "expected text does not lex: " << lexed.error().message << "\n" << text;
    return {};
  }
  return *lexed;
}

// Same tokens, spacing and delimiters as `expected` (spans aside).
inline ::testing::AssertionResult same_as(const tokens::TokenStream& actual, std::string_view expected) {
  const tokens::TokenStream want = rust(expected);
  if (tokens::same_tokens(actual, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n   got: " << tokens::to_compact_string(actual)
                                       << "\n  want: " << tokens::to_compact_string(want);
}

// The text of an expected error: its message and the source it covers.
struct ExpectedError {
  std::string message;
  std::string covered;
};

template <class T>
::testing::AssertionResult fails_with(const Source& source, const tokens::Result<T>& result,
                                      const ExpectedError& expected) {
  if (result.ok()) return ::testing::AssertionFailure() << "succeeded, expected: " << expected.message;
  const tokens::Diagnostic& error = result.error();
  const std::string covered = source.covered(error);
  if ((expected.message.empty() || error.message == expected.message) && covered == expected.covered) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "\n   got: \"" << error.message << "\" over `" << covered << "`"
                                       << "\n  want: \"" << expected.message << "\" over `"
                                       << expected.covered << "`";
}

// A type definition and the error that its derive ends in.
struct DeriveErrorCase {
  const char* source;
  ExpectedError error;
};

// Derives each definition of the table; each must fail with its error.
inline void expect_derive_errors(std::initializer_list<DeriveErrorCase> cases) {
  for (const DeriveErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    Source source(c.source);
    EXPECT_TRUE(fails_with(source, expand_derive_vantrel(source.item()), c.error));
  }
}

// The text of a file of tests/derive/fixtures/; the test fails when it
// cannot be read.
inline std::string read_fixture(std::string_view name) {
  const std::string path = std::string(VANTREL_DERIVE_FIXTURES) + "/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  if (!file) ADD_FAILURE() << "cannot read the fixture " << path;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every `from` in `text` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The guarded block of a construction method, as the golden fixture
// recursion_guard.rs has it, with `counter` and `body` in place of its own.
inline std::string guarded(std::string_view counter, std::string_view body) {
  static const std::string kGuard = read_fixture("recursion_guard.rs");
  return replaced(replaced(kGuard, "RECURSIVE_COUNT_Tree", counter), "{ Ok(Tree) }",
                  "{ " + std::string(body) + " }");
}

// The two construction methods around their (unguarded) bodies.
inline std::string methods(std::string_view counter, std::string_view body, std::string_view take_rest) {
  return "fn vantrel(u: &mut vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> { " +
         guarded(counter, body) +
         " } fn vantrel_take_rest(mut u: vantrel::Unstructured<'vantrel>) -> vantrel::Result<Self> { " +
         guarded(counter, take_rest) + " }";
}

// `size_hint` around its body.
inline std::string size_hint_method(std::string_view body) {
  return "#[inline] fn size_hint(depth: usize) -> (usize, Option<usize>) { " + std::string(body) + " }";
}

}  // namespace vantrel::testing

namespace vantrel {

// What every derive test names unqualified.
using testing::ExpectedError;
using testing::fails_with;
using testing::same_as;
using testing::Source;
using tokens::TokenStream;

}  // namespace vantrel
