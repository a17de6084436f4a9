#include "bridge/transform.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/wire.hpp"
#include "tokens/compile_error.hpp"

namespace vantrel::bridge {
namespace {

// Copies `wire` into a buffer from std::malloc; false when there is no memory.
bool hand_out(const Wire& wire, std::uint8_t** out, std::size_t* out_len) {
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(wire.size()));
  if (buffer == nullptr) return false;
  std::memcpy(buffer, wire.data(), wire.size());
  *out = buffer;
  *out_len = wire.size();
  return true;
}

Wire run(Bytes in, Transform transform) {
  auto input = decode(in);
  if (!input.ok()) return encode_output(tokens::to_compile_error(input.error()));
  return encode_output(transform(*input));
}

// The compile error that stands for a failure of the derive itself: `what`
// followed by `detail`.
int report(std::string_view what, std::string_view detail, std::uint8_t** out,
           std::size_t* out_len) noexcept {
  try {
    const tokens::MessageScope messages;
    auto wire = encode_output(tokens::to_compile_error(
        tokens::Diagnostic::at(tokens::Span::call_site(), tokens::Message::concat({what, detail}))));
    if (hand_out(wire, out, out_len)) return VANTREL_BRIDGE_OK;
  } catch (...) {
  }
  return VANTREL_BRIDGE_OUT_OF_MEMORY;
}

constexpr std::string_view kInternalError = "vantrel: internal error in the derive: ";
constexpr std::string_view kOutOfMemory = "vantrel: the derive ran out of memory";

}  // namespace

int run_transform(const std::uint8_t* in, std::size_t in_len, std::uint8_t** out,
                  std::size_t* out_len, Transform transform) noexcept {
  if (out == nullptr || out_len == nullptr || (in == nullptr && in_len != 0)) {
    return VANTREL_BRIDGE_INVALID_ARGUMENT;
  }
  *out = nullptr;
  *out_len = 0;
  const Bytes wire(in, in != nullptr ? in_len : 0);
  try {
    // The texts of the call's errors, kept while it makes its output from
    // them, are freed when it returns: a compiler or an IDE's macro server
    // calls the derive many times in one process.
    const tokens::MessageScope messages;
    if (hand_out(run(wire, transform), out, out_len)) return VANTREL_BRIDGE_OK;
  } catch (const std::bad_alloc&) {
    // Falls through to the out-of-memory report.
  } catch (const std::exception& e) {
    return report(kInternalError, e.what(), out, out_len);
  } catch (...) {
    return report(kInternalError, "unknown exception", out, out_len);
  }
  return report(kOutOfMemory, "", out, out_len);
}

}  // namespace vantrel::bridge
