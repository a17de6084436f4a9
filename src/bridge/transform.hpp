// The work behind the C ABI, with the token transformation as a parameter so
// that its failure paths can be exercised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/wire.hpp"
#include "tokens/token.hpp"

// The writer of bridge.h: the wire written so far, and whether growing it
// failed once.
struct vantrel_bridge_writer {
  vantrel::bridge::Wire wire;
  bool out_of_memory = false;
};

namespace vantrel::bridge {

using Transform = tokens::TokenStream (*)(const tokens::TokenStream&);

// Decodes `in`, applies `transform`, encodes the result into a buffer from
// std::malloc. A malformed wire or an exception thrown by `transform` becomes
// a compile-error stream at the call site. Returns a VANTREL_BRIDGE_* status
// and never throws.
int run_transform(const std::uint8_t* in, std::size_t in_len, std::uint8_t** out,
                  std::size_t* out_len, Transform transform) noexcept;

}  // namespace vantrel::bridge
