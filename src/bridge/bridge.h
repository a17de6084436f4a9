/* The C ABI through which the procedural-macro crate calls the derive.
 *
 * Tokens cross in the wire form of bridge/wire.hpp. No C++ exception ever
 * leaves these functions. */
#ifndef VANTREL_BRIDGE_H
#define VANTREL_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The output buffer holds the wire of the derive's tokens (the generated item
 * or a compile error). */
#define VANTREL_BRIDGE_OK 0
/* Not even a compile error could be allocated; nothing was written. */
#define VANTREL_BRIDGE_OUT_OF_MEMORY 1
/* `out` or `out_len` is null, or `in` is null with a nonzero length. */
#define VANTREL_BRIDGE_INVALID_ARGUMENT 2

/* Runs the derive on the wire `in[0..in_len)`. On VANTREL_BRIDGE_OK, `*out`
 * and `*out_len` describe a buffer that the caller releases with
 * vantrel_bridge_free. A malformed input wire yields a compile error, not a
 * failure status. */
int vantrel_bridge_derive(const uint8_t* in, size_t in_len, uint8_t** out, size_t* out_len);

/* Releases a buffer returned by vantrel_bridge_derive. */
void vantrel_bridge_free(uint8_t* data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
