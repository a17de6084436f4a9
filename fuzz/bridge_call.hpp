// Calling the C ABI as the procedural-macro crate does, and checking what it
// hands back as that crate reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

#include "bridge/bridge.h"
#include "bridge/wire.hpp"
#include "check.hpp"
#include "tokens/print.hpp"
#include "tokens/token.hpp"

namespace vantrel::fuzz {

// The span handles of every token of `stream`, groups included.
inline void collect_handles(const tokens::TokenStream& stream, std::unordered_set<std::uint32_t>& out) {
  for (const tokens::TokenTree& tree : stream) {
    out.insert(tree.span().handle);
    if (const tokens::Group* group = tree.group()) collect_handles(group->stream(), out);
  }
}

// Whether `stream` is the derive's compile error: `::core::compile_error!`.
inline bool is_compile_error(const tokens::TokenStream& stream) {
  for (const tokens::TokenTree& tree : stream) {
    if (tree.is_ident("compile_error")) return true;
  }
  return false;
}

// Runs the derive through the C ABI on `wire`. The call succeeds, and its
// output is a wire that decodes (its text records lex), whose every span is
// the call site or one of `input_handles` (when given: a wire that does not
// decode has no token list to hold the handle of its faulty token against).
// Returns the decoded output.
inline tokens::TokenStream call_bridge(std::span<const std::uint8_t> wire,
                                       const std::unordered_set<std::uint32_t>* input_handles) {
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
  const int status = vantrel_bridge_derive(wire.data(), wire.size(), &out, &out_len);
  check(status == VANTREL_BRIDGE_OK, "the bridge call succeeds");
  check(out != nullptr, "the bridge hands back a buffer");
  tokens::Result<tokens::TokenStream> output = bridge::decode(std::span<const std::uint8_t>(out, out_len));
  vantrel_bridge_free(out, out_len);
  check(bool(output), "the output wire decodes", output ? std::string_view() : output.error().message.view());
  if (input_handles == nullptr) return std::move(output).value();
  std::unordered_set<std::uint32_t> output_handles;
  collect_handles(*output, output_handles);
  for (std::uint32_t handle : output_handles) {
    check(handle == 0 || input_handles->count(handle) != 0, "the output names only spans of the input");
  }
  return std::move(output).value();
}

}  // namespace vantrel::fuzz
