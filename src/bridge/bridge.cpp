/*
 * Exposes the derive over the C ABI, leaving argument checks and exception handling to
 * run_transform.
 */
#include "bridge/bridge.h"

#include <cstdlib>

#include "bridge/transform.hpp"
#include "derive/lib.hpp"

extern "C" int vantrel_bridge_derive(const uint8_t* in, size_t in_len, uint8_t** out,
                                     size_t* out_len) {
  return vantrel::bridge::run_transform(in, in_len, out, out_len, &vantrel::derive_vantrel);
}

// Must stay std::free, since hand_out allocates the buffer with std::malloc; null is a no-op.
extern "C" void vantrel_bridge_free(uint8_t* data, size_t /*len*/) { std::free(data); }
