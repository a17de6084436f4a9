#include "syntax/cursor.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "syntax/item.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Span;
using tokens::TokenStream;

namespace {

// Up to eight bytes of an identifier packed into one integer, so that a
// keyword is found with integer comparisons.
constexpr std::uint64_t pack(std::string_view text) {
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < text.size(); ++i) packed |= std::uint64_t(std::uint8_t(text[i])) << (8 * i);
  return packed;
}

// Strict and reserved keywords of the 2015 edition, which stay keywords in
// every later one, and `_`.
constexpr std::string_view kKeywords[] = {
    "_",      "as",     "do",     "fn",     "if",      "in",       "box",      "for",    "let",
    "mod",    "mut",    "pub",    "ref",    "use",     "Self",     "else",     "enum",   "impl",
    "loop",   "move",   "self",   "true",   "type",    "break",    "const",    "crate",  "false",
    "final",  "macro",  "match",  "super",  "trait",   "where",    "while",    "yield",  "become",
    "extern", "return", "static", "struct", "typeof",  "unsafe",   "unsized",  "virtual", "abstract",
    "continue", "override",
};

constexpr std::size_t kLongestKeyword = 8;
constexpr std::size_t kMostKeywordsOfOneLength = 12;
using PackedKeywords = std::array<std::array<std::uint64_t, kMostKeywordsOfOneLength>, kLongestKeyword + 1>;

// The keywords packed and grouped by length; a zero ends each group.
constexpr PackedKeywords kPackedKeywords = [] {
  PackedKeywords packed{};
  std::array<std::size_t, kLongestKeyword + 1> used{};
  for (std::string_view keyword : kKeywords) packed[keyword.size()][used[keyword.size()]++] = pack(keyword);
  return packed;
}();

// The characters that begin a keyword.
constexpr std::array<bool, 256> kKeywordInitials = [] {
  std::array<bool, 256> initials{};
  for (std::string_view keyword : kKeywords) initials[std::uint8_t(keyword[0])] = true;
  return initials;
}();

}  // namespace

bool is_keyword(std::string_view text) {
  if (text.empty() || text.size() > kLongestKeyword || !kKeywordInitials[std::uint8_t(text[0])]) {
    return false;
  }
  const std::uint64_t packed = pack(text);
  for (std::uint64_t keyword : kPackedKeywords[text.size()]) {
    if (keyword == packed) return true;
    if (keyword == 0) break;
  }
  return false;
}

bool is_path_segment(std::string_view text) {
  return !is_keyword(text) || text == "self" || text == "Self" || text == "super" ||
         text == "crate";
}

Cursor::Cursor(const TokenStream& stream, Span end_span, std::size_t depth)
    : stream_(&stream), end_span_(end_span), depth_(depth) {}

Cursor Cursor::over(const TokenStream& stream) {
  return Cursor(stream, stream.empty() ? Span::call_site() : stream.back().span());
}

Cursor Cursor::enter(const tokens::Group& group) const {
  return Cursor(group.stream(), group.span, depth_);
}

bool Cursor::is_name(std::size_t ahead) const {
  const tokens::Ident* i = ident(ahead);
  return i != nullptr && (i->is_raw() || !is_keyword(i->text));
}

Span Cursor::span() const { return at_end() ? end_span_ : peek()->span(); }

tokens::Diagnostic Cursor::error(std::string message) const {
  return tokens::Diagnostic::at(span(), std::move(message));
}

bool NestingGuard::ok() const { return cursor_.depth_ <= kMaxNestingDepth; }

tokens::Diagnostic NestingGuard::error() const {
  return cursor_.error("the input nests deeper than " + std::to_string(kMaxNestingDepth) + " levels");
}

}  // namespace vantrel::syntax
