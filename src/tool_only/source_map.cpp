/*
 * Stores source texts with the byte offset at which each line starts, and turns the spans of
 * tokens back into files, lines and columns. A span is just a number whose byte range sits in one
 * list shared by all files, and lexing and joining append to that list. A lookup goes from handle
 * to range to file, then finds the line by bisection and the column by counting characters.
 */
#include "tool_only/source_map.hpp"

#include "tokens/lexer.hpp"

namespace vantrel::tokens {

FileId SourceMap::add_file(std::string name, std::string text) {
  File file{std::move(name), std::move(text), {0}};
  const std::string& t = file.text;
  // In "ab\ncd" the break at byte 2 makes a line start at byte 3, giving {0, 3}. A text that ends
  // in a break gets an empty last line.
  for (std::size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1)) {
    file.line_starts.push_back(static_cast<std::uint32_t>(i + 1));
  }
  files_.push_back(std::move(file));
  return FileId{static_cast<std::uint32_t>(files_.size() - 1)};
}

const std::string& SourceMap::file_name(FileId file) const { return files_.at(file.index).name; }

std::string_view SourceMap::file_text(FileId file) const { return files_.at(file.index).text; }

Span SourceMap::join(Span first, Span last) {
  if (first.is_call_site() || last.is_call_site()) return first;
  if (first.handle > ranges_.size() || last.handle > ranges_.size()) return first;
  // Handle h sits at index h - 1, so handle 0 must be turned away first. Ranges [10, 12) and [4,
  // 6) join to [4, 12) in either order.
  const Range a = ranges_[first.handle - 1];
  const Range b = ranges_[last.handle - 1];
  if (a.file != b.file) return first;
  return make_span(FileId{a.file}, a.start < b.start ? a.start : b.start, a.end > b.end ? a.end : b.end);
}

std::optional<SourceLocation> SourceMap::locate(Span span) const {
  if (span.is_call_site() || span.handle > ranges_.size()) return std::nullopt;
  const Range r = ranges_[span.handle - 1];
  const File& file = files_[r.file];
  SourceLocation loc;
  loc.file = FileId{r.file};
  loc.start_offset = r.start;
  loc.end_offset = r.end;
  loc.start_line = line_of(file, r.start);
  loc.start_column = column_of(file, loc.start_line, r.start);
  loc.end_line = line_of(file, r.end);
  loc.end_column = column_of(file, loc.end_line, r.end);
  return loc;
}

std::string_view SourceMap::line_text(FileId file, std::uint32_t line) const {
  const File& f = files_.at(file.index);
  if (line == 0 || line > f.line_starts.size()) return {};
  std::string_view text = f.text;
  std::size_t start = f.line_starts[line - 1];
  std::size_t end = line < f.line_starts.size() ? f.line_starts[line] - 1 : text.size();
  // Drops the '\r' of a "\r\n" break; on the last line `end` is the text's size, and a final '\r'
  // stays.
  if (end > start && text[end - 1] == '\r' && end < text.size()) --end;
  return text.substr(start, end - start);
}

std::uint32_t SourceMap::line_of(const File& file, std::uint32_t offset) const {
  // The number of lines that start at or before `offset`, by bisection.
  std::size_t low = 0;
  std::size_t high = file.line_starts.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (file.line_starts[middle] <= offset) low = middle + 1;
    else high = middle;
  }
  return static_cast<std::uint32_t>(low);
}

std::uint32_t SourceMap::column_of(const File& file, std::uint32_t line, std::uint32_t offset) const {
  std::uint32_t column = 1;
  // In "é=1" the `=` at byte 2 is in column 2, since é takes two bytes but counts once.
  const std::size_t end = offset < file.text.size() ? offset : file.text.size();
  for (std::size_t i = file.line_starts[line - 1]; i < end; ++i) {
    // Continuation bytes of UTF-8 do not start a character.
    if ((static_cast<unsigned char>(file.text[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

namespace {

struct FileSpans {
  SourceMap* map;
  FileId file;
};

Span make_file_span(void* context, std::uint32_t start, std::uint32_t end) {
  FileSpans& spans = *static_cast<FileSpans*>(context);
  return spans.map->make_span(spans.file, start, end);
}

}  // namespace

Result<TokenStream> lex(SourceMap& map, FileId file, std::size_t max_depth) {
  // Real sources hold about one token per five bytes.
  map.reserve_spans(map.file_text(file).size() / 4 + 16);
  // `lex_file` gets a pointer to this local, which stays alive until that call returns.
  FileSpans spans{&map, file};
  return lex_file(map.file_text(file), SpanSource{make_file_span, &spans}, max_depth);
}

}  // namespace vantrel::tokens
