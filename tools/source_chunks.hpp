// Reading a Rust source a run of whole items at a time, so that what is held
// grows with the largest item rather than with the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tokens/diagnostic.hpp"
#include "tool_only/source_map.hpp"
#include "tokens/token.hpp"

namespace vantrel::tools {

// Whole top-level items of the input, lexed on their own. The chunk's text
// starts at the start of a line of the input, so columns are the input's and
// lines are off by `first_line - 1`.
struct SourceChunk {
  tokens::SourceMap map;  // the chunk's text, as its one file
  tokens::FileId file;
  std::uint32_t first_line = 1;
  tokens::TokenStream tokens;
};

class ChunkReader {
 public:
  enum class Status {
    Chunk,       // `chunk` holds the next items
    End,         // the input is read
    ReadError,   // `error` says why the input could not be read
    LexError,    // the rest of the input is no Rust tokens: `lex_error`, in `chunk`
  };

  // Reads `in` (left open), whose name reports use. `chunk_bytes` is how
  // much text a chunk takes at first; a chunk grows past it only as far as
  // the item that crosses it.
  ChunkReader(std::FILE* in, std::string name, std::size_t chunk_bytes = std::size_t{1} << 20);

  Status next();

  SourceChunk chunk;
  int error_number = 0;  // for ReadError: the `errno` of the failed read
  tokens::Diagnostic lex_error;

 private:
  // Reads until `want` bytes are pending or the input ends; false on a read
  // error.
  bool fill(std::size_t want);
  void consume(std::size_t bytes);

  std::FILE* in_;
  std::string name_;
  std::size_t chunk_bytes_;
  std::string buffer_;     // read text from `begin_` on is not yet in a chunk
  std::size_t begin_ = 0;
  std::uint32_t line_ = 1;  // the line of the input at `begin_`
  bool at_end_ = false;
};

}  // namespace vantrel::tools
