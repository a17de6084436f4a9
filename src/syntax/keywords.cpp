#include "syntax/keywords.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vantrel::syntax {

namespace {

// Up to eight bytes of an identifier packed into one integer, so that a
// keyword is found with integer comparisons.
constexpr std::uint64_t pack(std::string_view text) {
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < text.size(); ++i) packed |= std::uint64_t(std::uint8_t(text[i])) << (8 * i);
  return packed;
}

// pack() of one to eight bytes with a few loads: the first and the last
// four bytes (or the first, middle and last byte), overlapping as needed.
std::uint64_t pack_loaded(std::string_view text) {
  if constexpr (std::endian::native != std::endian::little) {
    return pack(text);
  } else {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 4) {
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      return std::uint64_t(low) | (std::uint64_t(high) << (8 * (n - 4)));
    }
    return std::uint64_t(std::uint8_t(p[0])) | (std::uint64_t(std::uint8_t(p[n / 2])) << (8 * (n / 2))) |
           (std::uint64_t(std::uint8_t(p[n - 1])) << (8 * (n - 1)));
  }
}

// Strict and reserved keywords of the 2015 edition, which stay keywords in
// every later one, and `_`.
constexpr std::string_view kKeywords[] = {
    "_",      "as",     "do",     "fn",     "if",      "in",       "box",      "for",    "let",
    "mod",    "mut",    "pub",    "ref",    "use",     "Self",     "else",     "enum",   "impl",
    "loop",   "move",   "self",   "true",   "type",    "break",    "const",    "crate",  "false",
    "final",  "macro",  "match",  "super",  "trait",   "where",    "while",    "yield",  "become",
    "extern", "return", "static", "struct", "typeof",  "unsafe",   "unsized",  "virtual", "abstract",
    "continue", "override", "priv",
};

constexpr std::size_t kLongestKeyword = 8;

// The keywords in an open-addressed table without collisions: a packed
// identifier is a keyword exactly when its slot holds it. Empty slots hold
// zero, which no packed identifier equals.
constexpr std::size_t kSlotBits = 8;
using KeywordTable = std::array<std::uint64_t, std::size_t{1} << kSlotBits>;

constexpr std::size_t slot_of(std::uint64_t packed, std::uint64_t multiplier) {
  return static_cast<std::size_t>((packed * multiplier) >> (64 - kSlotBits));
}

struct KeywordHash {
  std::uint64_t multiplier = 0;
  KeywordTable table{};
};

// The first odd multiplier (from a fixed sequence) that gives every keyword
// a slot of its own.
constexpr KeywordHash kKeywordHash = [] {
  std::uint64_t candidate = 0x9E3779B97F4A7C15u;
  for (;;) {
    KeywordHash hash;
    hash.multiplier = candidate | 1;
    bool clash = false;
    for (std::string_view keyword : kKeywords) {
      std::uint64_t& slot = hash.table[slot_of(pack(keyword), hash.multiplier)];
      if (slot != 0) {
        clash = true;
        break;
      }
      slot = pack(keyword);
    }
    if (!clash) return hash;
    candidate = candidate * 6364136223846793005u + 1442695040888963407u;
  }
}();

}  // namespace

bool is_keyword(std::string_view text, Edition edition) noexcept {
  if (text.empty() || text.size() > kLongestKeyword) return false;
  const std::uint64_t packed = pack_loaded(text);
  if (kKeywordHash.table[slot_of(packed, kKeywordHash.multiplier)] == packed) return true;
  return edition == Edition::Rust2018 && (text == "async" || text == "await" || text == "dyn" || text == "try");
}

bool is_path_segment(std::string_view text, Edition edition) noexcept {
  return !is_keyword(text, edition) || text == "self" || text == "Self" || text == "super" ||
         text == "crate";
}

}  // namespace vantrel::syntax
