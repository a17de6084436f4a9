// Writing wires record by record, malformed ones included.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/wire.hpp"

namespace vantrel::testing {

// Builds a wire in a byte vector, starting from the header, by chained calls that each append to
// its end. The record methods are made of kind, u8, u32 and text, which tests also call directly
// to write cut-off or unknown records. Nothing is checked, so bad codes and texts go out as given.
class WireBuilder {
 public:
  WireBuilder() : bytes_(std::begin(bridge::kWireMagic), std::end(bridge::kWireMagic)) {}

  WireBuilder& ident(std::string_view text, std::uint32_t span = 0) {
    return kind(bridge::WireKind::Ident).text(text).u32(span);
  }
  WireBuilder& punct(char ch, std::uint8_t spacing = 0, std::uint32_t span = 0) {
    return kind(bridge::WireKind::Punct).u8(static_cast<std::uint8_t>(ch)).u8(spacing).u32(span);
  }
  WireBuilder& literal(std::string_view text, std::uint32_t span = 0) {
    return kind(bridge::WireKind::Literal).text(text).u32(span);
  }
  WireBuilder& open(std::uint8_t delimiter = 0, std::uint32_t span = 0) {
    return kind(bridge::WireKind::GroupOpen).u8(delimiter).u32(span);
  }
  WireBuilder& close() { return kind(bridge::WireKind::GroupClose); }

  WireBuilder& kind(bridge::WireKind k) { return u8(static_cast<std::uint8_t>(k)); }
  WireBuilder& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  WireBuilder& u32(std::uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  WireBuilder& text(std::string_view t) {
    // The length counts bytes, not characters: `été` is written with length 5.
    u32(static_cast<std::uint32_t>(t.size()));
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    return *this;
  }
  // Drops the header, for wires that must lack it.
  WireBuilder& headerless() {
    // Removes the first four bytes whatever they are, so a second call would eat into the records.
    bytes_.erase(bytes_.begin(), bytes_.begin() + 4);
    return *this;
  }

  // The reference lives as long as the builder, so copy it when the builder is a temporary.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vantrel::testing
