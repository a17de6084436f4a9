/*
 * Turns test text into token streams whose spans can be read back as source, compares streams, and
 * checks one row of a verdict table. Everything goes through the shared source map: lex adds a
 * file to it, and span_text later resolves spans against it. expect_verdict joins the two, lexing
 * and parsing a row, then comparing the error's message and source text.
 */
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "syntax/item.hpp"

namespace vantrel::syntax::testing {

tokens::TokenStream lex(std::string_view text) {
  tokens::SourceMap& map = source_map();
  tokens::FileId file = map.add_file("test.rs", std::string(text));
  tokens::Result<tokens::TokenStream> lexed = tokens::lex(map, file);
  if (!lexed.ok()) {
    ADD_FAILURE() << "does not lex: " << text << ": " << lexed.error().message;
    // ADD_FAILURE is used since gtest's ASSERT macros need a void function; the caller carries on
    // with an empty stream.
    return {};
  }
  return std::move(lexed).value();
}

std::string span_text(tokens::Span span) {
  const tokens::SourceMap& map = source_map();
  std::optional<tokens::SourceLocation> where = map.locate(span);
  if (!where) return "<call site>";
  return std::string(
      map.file_text(where->file).substr(where->start_offset, where->end_offset - where->start_offset));
}

namespace {

void collect_spans(const tokens::TokenStream& stream, std::vector<tokens::Span>& out) {
  for (const tokens::TokenTree& tree : stream) {
    // A group's span comes before those inside it, so `(a) b` gives the group, `a`, then `b`.
    out.push_back(tree.span());
    if (const tokens::Group* group = tree.group()) collect_spans(group->stream(), out);
  }
}

}  // namespace

bool same_tokens_any_spacing(const tokens::TokenStream& a, const tokens::TokenStream& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const tokens::Group* group_a = a[i].group();
    const tokens::Group* group_b = b[i].group();
    // Once either side is a group, both must be, with equal delimiters and contents.
    if (group_a != nullptr || group_b != nullptr) {
      if (group_a == nullptr || group_b == nullptr || group_a->delimiter != group_b->delimiter ||
          !same_tokens_any_spacing(group_a->stream(), group_b->stream())) {
        return false;
      }
    } else if (const tokens::Punct* punct = a[i].punct()) {
      // Only the character is compared, which is what leaves spacing out.
      if (!b[i].is_punct(punct->ch)) return false;
    } else if (!tokens::same_tokens(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

std::vector<tokens::Span> all_spans(const tokens::TokenStream& stream) {
  std::vector<tokens::Span> spans;
  collect_spans(stream, spans);
  return spans;
}

void expect_verdict(const Verdict& row) {
  SCOPED_TRACE(row.input);
  const tokens::Result<InputItem> item = parse_input_item(lex(row.input));
  if (row.message == nullptr) {
    EXPECT_TRUE(item.ok()) << item.error().message << " at " << span_text(item.error().start);
    // The accepted rows, one a line, for the test that derives each of them
    // and has rustc parse the output (tests/derive/check_rows_derive.sh).
    if (const char* path = std::getenv("VANTREL_ACCEPTED_ROWS")) {
      std::ofstream(path, std::ios::app) << row.input << '\n';
    }
    return;
  }
  // Must stop here on an accepted item, because the lines below read its error.
  ASSERT_FALSE(item.ok());
  EXPECT_EQ(item.error().message, row.message);
  EXPECT_EQ(span_text(item.error().start), row.at);
}

}  // namespace vantrel::syntax::testing
