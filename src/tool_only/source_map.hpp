// Spans of source text: which file, which bytes, which lines and columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/diagnostic.hpp"
#include "tokens/lexer.hpp"
#include "tokens/list.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

struct FileId {
  std::uint32_t index = 0;
  friend bool operator==(FileId, FileId) = default;
};

// Where a span lies in a source file. Lines and columns are 1-based; columns
// count characters (Unicode scalar values), as rustc reports them. The end is
// exclusive: the position just after the last byte of the span.
struct SourceLocation {
  FileId file;
  std::uint32_t start_offset = 0;
  std::uint32_t end_offset = 0;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
};

// Owns source texts and the spans the lexer hands out for them. Spans are
// handles 1, 2, 3, ... into this map; handle 0 stays the call site.
class SourceMap {
 public:
  FileId add_file(std::string name, std::string text);
  const std::string& file_name(FileId file) const;
  std::string_view file_text(FileId file) const;

  // Room for `n` more spans, so that lexing a large file allocates once.
  void reserve_spans(std::size_t n) {
    ranges_.reserve(ranges_.size() + n);
  }
  // A new span over bytes [start, end) of a file.
  Span make_span(FileId file, std::uint32_t start, std::uint32_t end) {
    ranges_.push_back(Range{file.index, start, end});
    return Span{static_cast<std::uint32_t>(ranges_.size())};
  }
  // A span from the start of `first` to the end of `last`; `first` alone when
  // either is the call site or they lie in different files.
  Span join(Span first, Span last);

  // Nothing for the call site or for a handle this map did not make.
  std::optional<SourceLocation> locate(Span span) const;
  // The text of the 1-based line `line` of a file, without its line break.
  std::string_view line_text(FileId file, std::uint32_t line) const;

 private:
  struct File {
    std::string name;
    std::string text;
    List<std::uint32_t> line_starts;  // byte offset of each line
  };
  struct Range {
    std::uint32_t file;
    std::uint32_t start;
    std::uint32_t end;
  };
  std::uint32_t line_of(const File& file, std::uint32_t offset) const;
  std::uint32_t column_of(const File& file, std::uint32_t line, std::uint32_t offset) const;

  std::vector<File> files_;
  List<Range> ranges_;  // ranges_[handle - 1]
};

// Lexes a whole file that was added to `map` as `lex_file` does; every
// token gets a span of its own in `map`.
Result<TokenStream> lex(SourceMap& map, FileId file, std::size_t max_depth = kMaxGroupDepth);

}  // namespace vantrel::tokens
