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

/* A wire being written token by token, so that the caller's loop over its
 * tokens does no byte work of its own: the record kinds, codes and spans are
 * those of bridge/wire.hpp. A writer that ran out of memory ignores further
 * tokens and makes vantrel_bridge_derive_written report
 * VANTREL_BRIDGE_OUT_OF_MEMORY. */
typedef struct vantrel_bridge_writer vantrel_bridge_writer;

/* A writer holding the wire's header; null when there is no memory. */
vantrel_bridge_writer* vantrel_bridge_writer_new(void);
/* An identifier or literal record (`kind` 1 or 3) of the text
 * `text[0..len)`. */
void vantrel_bridge_write_text(vantrel_bridge_writer* w, uint8_t kind, const uint8_t* text, size_t len,
                               uint32_t span);
/* A punctuation record: `ch`, `joint` 0 or 1. */
void vantrel_bridge_write_punct(vantrel_bridge_writer* w, uint8_t ch, uint8_t joint, uint32_t span);
/* A group-open record of the delimiter code `delimiter`, or (`open` 0) a
 * group close, whose other arguments are ignored. */
void vantrel_bridge_write_group(vantrel_bridge_writer* w, uint8_t open, uint8_t delimiter, uint32_t span);
/* Runs the derive on the written wire as vantrel_bridge_derive does, and
 * frees the writer. */
int vantrel_bridge_derive_written(vantrel_bridge_writer* w, uint8_t** out, size_t* out_len);

#ifdef __cplusplus
}
#endif

#endif
