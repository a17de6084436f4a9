// What every fuzz target shares: a failed property aborts with the input that
// broke it, so that libFuzzer records a crash and keeps the input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tokens/lexer.hpp"
#include "tool_only/source_map.hpp"

namespace vantrel::fuzz {

[[noreturn]] inline void fail(const char* property, std::string_view detail = {}) {
  std::fprintf(stderr, "property failed: %s\n", property);
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size() > 4000 ? 4000 : detail.size()), detail.data());
  }
  std::abort();
}

inline void check(bool ok, const char* property, std::string_view detail = {}) {
  if (!ok) fail(property, detail);
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input lexed as a source file of its own; the lexer's error where it
// does not lex.
inline tokens::Result<tokens::TokenStream> lex_input(const unsigned char* data, std::size_t size) {
  tokens::SourceMap map;
  const tokens::FileId file = map.add_file("input.rs", std::string(as_text(data, size)));
  return tokens::lex(map, file);
}

}  // namespace vantrel::fuzz
