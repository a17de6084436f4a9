#include "source_chunks.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "find_derives.hpp"
#include "tokens/lexer.hpp"

namespace vantrel::tools {
namespace {

constexpr std::size_t kReadBlock = std::size_t{64} << 10;

// Where the line holding `offset` ends, when nothing but blanks and a line
// comment follow `offset` on it: the offset just past its line break.
std::optional<std::size_t> line_end_after(std::string_view text, std::size_t offset) {
  std::size_t p = offset;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
  if (p < text.size() && text[p] != '\n' && text.substr(p, 2) != "//") return std::nullopt;
  const std::size_t line_break = text.find('\n', p);
  if (line_break == std::string_view::npos) return std::nullopt;
  return line_break + 1;
}

// Whether the text from a line start reads as it does in the file when a
// chunk starts there: not at `#!` nor at a byte order mark, which the lexer
// skips at the start of a file.
bool read_alike_at_file_start(std::string_view line) {
  return line.substr(0, 2) != "#!" && line.substr(0, 3) != "\xEF\xBB\xBF";
}

// Whether a line starting with `line` could start a top-level item: at
// column 0, neither a blank nor a closing delimiter (lines inside an item are
// indented or close it, so a chunk cut before such a line usually lexes).
bool may_start_item(std::string_view line) {
  if (line.empty()) return false;
  const char c = line[0];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '}' || c == ')' || c == ']') return false;
  return read_alike_at_file_start(line);
}

// The start of the last line beginning within the first `size` bytes of
// `text` that may start an item.
std::optional<std::size_t> last_item_line(std::string_view text, std::size_t size) {
  for (std::size_t line_break = text.rfind('\n', size - 1); line_break != std::string_view::npos && line_break > 0;
       line_break = text.rfind('\n', line_break - 1)) {
    if (may_start_item(text.substr(line_break + 1))) return line_break + 1;
  }
  return std::nullopt;
}

struct Cut {
  std::size_t trees;  // the chunk keeps its first `trees` top-level trees
  std::size_t bytes;  // and the text before this offset, a line start
};

// The last place after a whole item where the text can be cut at a line
// start with no token of the next item before it.
std::optional<Cut> last_cut(const SourceChunk& chunk, const tokens::TokenStream& trees) {
  const std::string_view text = chunk.map.file_text(chunk.file);
  const std::vector<std::size_t> ends = item_ends(trees);
  for (std::size_t e = ends.size(); e-- > 0;) {
    const std::size_t k = ends[e];
    const std::optional<tokens::SourceLocation> last = chunk.map.locate(trees[k - 1].span());
    if (!last) continue;
    const std::optional<std::size_t> cut = line_end_after(text, last->end_offset);
    if (!cut || !read_alike_at_file_start(text.substr(*cut))) continue;
    if (k < trees.size()) {
      const std::optional<tokens::SourceLocation> next = chunk.map.locate(trees[k].span());
      if (!next || next->start_offset < *cut) continue;
    }
    return Cut{k, *cut};
  }
  return std::nullopt;
}

// How far past the end of a token the lexer may look to decide it (`1.`
// before `.`, `'a` before `'`), with room for a character cut in two.
constexpr std::size_t kLexerLookahead = 16;

// Does the error of lexing a text cut short stand whatever follows the cut?
// Not when it says that a comment, a literal or a group runs past the end,
// nor when it lies so near the end that the rest could change it.
bool stands_after_cut(const SourceChunk& chunk, const tokens::Diagnostic& error) {
  const std::string_view message = error.message;
  if (message.starts_with("unterminated") || message == "this file contains an unclosed delimiter") return false;
  const std::optional<tokens::SourceLocation> at = chunk.map.locate(error.start);
  return at && at->end_offset + kLexerLookahead <= chunk.map.file_text(chunk.file).size();
}

}  // namespace

ChunkReader::ChunkReader(std::FILE* in, std::string name, std::size_t chunk_bytes)
    : in_(in), name_(std::move(name)), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)) {}

bool ChunkReader::fill(std::size_t want) {
  while (!at_end_ && buffer_.size() - begin_ < want) {
    const std::size_t ask = std::max(kReadBlock, want - (buffer_.size() - begin_));
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + ask);
    errno = 0;
    const std::size_t got = std::fread(buffer_.data() + old_size, 1, ask, in_);
    buffer_.resize(old_size + got);
    if (got < ask) {
      if (std::ferror(in_)) {
        error_number = errno;
        return false;
      }
      at_end_ = true;
    }
  }
  return true;
}

void ChunkReader::consume(std::size_t bytes) {
  line_ += static_cast<std::uint32_t>(std::count(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                                                 buffer_.begin() + static_cast<std::ptrdiff_t>(begin_ + bytes),
                                                 '\n'));
  begin_ += bytes;
  if (begin_ >= kReadBlock && begin_ * 2 >= buffer_.size()) {
    buffer_.erase(0, begin_);
    begin_ = 0;
  }
}

ChunkReader::Status ChunkReader::next() {
  std::size_t want = chunk_bytes_;
  for (;; want *= 2) {
    if (!fill(want)) return Status::ReadError;
    const std::size_t pending = buffer_.size() - begin_;
    if (pending == 0) return Status::End;
    const std::string_view text(buffer_.data() + begin_, pending);
    // Everything left is one chunk when it is all read and no larger than
    // asked; else the chunk ends within the first `want` bytes before a line
    // that looks like the start of a top-level item, and must end after a
    // whole item.
    const bool whole = at_end_ && pending <= want;
    std::size_t limit = pending;
    // With no place to cut, the first `want` bytes are lexed all the same:
    // an error there that no continuation can mend is reported now, so that
    // input that is no Rust (a file of NUL bytes, /dev/zero) is not read
    // to its end first.
    std::optional<std::size_t> start;
    if (!whole) {
      start = last_item_line(text, want);
      limit = start ? *start : std::min(want, pending);
    }
    chunk = SourceChunk{};
    chunk.first_line = line_;
    chunk.file = chunk.map.add_file(name_, std::string(text.substr(0, limit)));
    tokens::Result<tokens::TokenStream> trees = tokens::lex(chunk.map, chunk.file, tokens::kMaxSourceDepth);
    if (!trees) {
      // Cut inside a comment, a literal or a group, or no Rust at all.
      if (!whole && !stands_after_cut(chunk, trees.error())) continue;
      lex_error = trees.error();
      consume(pending);
      return Status::LexError;
    }
    if (!start && !whole) continue;
    if (whole) {
      chunk.tokens = std::move(trees).value();
      consume(pending);
      return Status::Chunk;
    }
    if (std::optional<Cut> cut = last_cut(chunk, *trees)) {
      chunk.tokens = trees->slice(0, cut->trees);
      consume(cut->bytes);
      return Status::Chunk;
    }
  }
}

}  // namespace vantrel::tools
