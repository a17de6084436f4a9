// The C ABI on arbitrary wire bytes, exactly as the procedural-macro crate
// calls it: the call succeeds, malformed wires included (they become compile
// errors), and the output is a wire that crate can read: a compile error for
// a wire that does not decode, and naming only spans of the input for one
// that does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>

#include "bridge_call.hpp"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tokens::MessageScope messages;  // frees the texts of this input's errors
  const std::span<const std::uint8_t> wire(data, size);
  tokens::Result<tokens::TokenStream> input = bridge::decode(wire);
  if (!input) {
    fuzz::check(fuzz::is_compile_error(fuzz::call_bridge(wire, nullptr)), "a malformed wire gives a compile error");
    return 0;
  }
  std::unordered_set<std::uint32_t> input_handles;
  fuzz::collect_handles(*input, input_handles);
  (void)fuzz::call_bridge(wire, &input_handles);
  return 0;
}
