#include "support.hpp"

#include <gtest/gtest.h>

namespace vantrel::syntax::testing {

tokens::TokenStream lex(std::string_view text) {
  tokens::SourceMap& map = source_map();
  tokens::FileId file = map.add_file("test.rs", std::string(text));
  tokens::Result<tokens::TokenStream> lexed = tokens::lex(map, file);
  if (!lexed.ok()) {
    ADD_FAILURE() << "does not lex: " << text << ": " << lexed.error().message;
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
    out.push_back(tree.span());
    if (const tokens::Group* group = tree.group()) collect_spans(group->stream(), out);
  }
}

}  // namespace

std::vector<tokens::Span> all_spans(const tokens::TokenStream& stream) {
  std::vector<tokens::Span> spans;
  collect_spans(stream, spans);
  return spans;
}

}  // namespace vantrel::syntax::testing
