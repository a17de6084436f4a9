/*
 * Exposes the derive to C callers in two ways: on a finished wire in one call, or through a writer
 * that collects the wire record by record. The writer starts with the header, each write call adds
 * one record, and the final call runs the same derive on the collected bytes and frees the writer.
 * Failures on the way are remembered in the writer and surface only in that final status.
 */
#include "bridge/bridge.h"

#include <cstdlib>

#include "bridge/transform.hpp"
#include "bridge/wire.hpp"
#include "derive/entry.hpp"

extern "C" int vantrel_bridge_derive(const uint8_t* in, size_t in_len, uint8_t** out,
                                     size_t* out_len) {
  return vantrel::bridge::run_transform(in, in_len, out, out_len, &vantrel::derive_vantrel);
}

// Must stay std::free, since the buffer comes from std::malloc in hand_out; null is a no-op.
extern "C" void vantrel_bridge_free(uint8_t* data, size_t /*len*/) { std::free(data); }

namespace {

// Appends `bytes` unless the writer ran out of memory before; a failure to
// grow marks it.
void append(vantrel_bridge_writer* w, const std::uint8_t* bytes, std::size_t count) noexcept {
  if (w == nullptr || w->out_of_memory) return;
  try {
    w->wire.append(bytes, count);
  } catch (...) {
    // The mark is never cleared, so a record cut short here cannot reach the decoder.
    w->out_of_memory = true;
  }
}

void append_u32(vantrel_bridge_writer* w, std::uint32_t v) noexcept {
  // Lowest byte first, whatever the host's order: 0x01020304 goes out as 04 03 02 01.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  append(w, bytes, sizeof bytes);
}

}  // namespace

extern "C" vantrel_bridge_writer* vantrel_bridge_writer_new(void) {
  vantrel_bridge_writer* w = nullptr;
  try {
    w = new vantrel_bridge_writer;
  } catch (...) {
    return nullptr;
  }
  append(w, vantrel::bridge::kWireMagic, sizeof vantrel::bridge::kWireMagic);
  return w;
}

extern "C" void vantrel_bridge_write_text(vantrel_bridge_writer* w, uint8_t kind, const uint8_t* text, size_t len,
                                          uint32_t span) {
  append(w, &kind, 1);
  append_u32(w, static_cast<std::uint32_t>(len));
  if (text != nullptr) append(w, text, len);
  append_u32(w, span);
}

extern "C" void vantrel_bridge_write_punct(vantrel_bridge_writer* w, uint8_t ch, uint8_t joint, uint32_t span) {
  const std::uint8_t head[3] = {static_cast<std::uint8_t>(vantrel::bridge::WireKind::Punct), ch, joint};
  append(w, head, sizeof head);
  append_u32(w, span);
}

extern "C" void vantrel_bridge_write_group(vantrel_bridge_writer* w, uint8_t open, uint8_t delimiter,
                                           uint32_t span) {
  if (open == 0) {
    const auto close = static_cast<std::uint8_t>(vantrel::bridge::WireKind::GroupClose);
    // A close is the single byte 5; decode takes the group's span from its open record.
    append(w, &close, 1);
    return;
  }
  const std::uint8_t head[2] = {static_cast<std::uint8_t>(vantrel::bridge::WireKind::GroupOpen), delimiter};
  append(w, head, sizeof head);
  append_u32(w, span);
}

extern "C" int vantrel_bridge_derive_written(vantrel_bridge_writer* w, uint8_t** out, size_t* out_len) {
  // Covers a failed vantrel_bridge_writer_new, so callers need not test its result; `*out` stays
  // untouched.
  if (w == nullptr) return VANTREL_BRIDGE_OUT_OF_MEMORY;
  int status = VANTREL_BRIDGE_OUT_OF_MEMORY;
  if (!w->out_of_memory) {
    status = vantrel_bridge_derive(w->wire.data(), w->wire.size(), out, out_len);
  }
  // The output is a separate buffer, so it outlives the writer.
  delete w;
  return status;
}
