// The raw scanner of Rust source: one token at a time, as its kind and the
// bytes [start, end) it covers, with the lexical checks of each token (a
// literal's escapes, a comment's carriage returns). It builds no trees and
// makes no spans; lexer.cpp builds token trees from its tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokens/diagnostic.hpp"
#include "tokens/literal.hpp"
#include "tokens/optional.hpp"

namespace vantrel::tokens {

enum class RawKind : std::uint8_t {
  Whitespace,
  Comment,     // a comment that is no doc comment
  DocComment,  // `///`, `//!`, `/** */`, `/*! */`
  Ident,       // `name` or `r#name`
  Lifetime,    // `'a` or `'r#a`, apostrophe included
  Literal,     // suffix included
  Punct,       // one character
  Open,        // `(`, `[` or `{`
  Close,       // `)`, `]` or `}`
};

struct RawToken {
  RawKind kind = RawKind::Whitespace;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// What is wrong with the bytes [start, end) of the text.
struct ScanError {
  std::size_t start = 0;
  std::size_t end = 0;
  Message message;
};

// The longest text the scanner reads: its offsets are 32 bits.
inline constexpr std::size_t kMaxScannedBytes = 0xFFFFFFF0u;

// Reads well-formed UTF-8 of at most kMaxScannedBytes.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : src_(text), n_(text.size()) {}

  // A byte order mark, and a `#!` line that does not start an inner
  // attribute, are not part of a file's tokens: the start of a whole file.
  void skip_file_start();

  bool at_end() const noexcept { return pos_ >= n_; }

  // Reads the token at the cursor into `token`; when the text there is no
  // token, what is wrong with it.
  Optional<ScanError> next(RawToken& token) {
    Optional<ScanError> failure = scan();
    token = token_;
    return failure;
  }

 private:
  using Failure = Optional<ScanError>;

  static ScanError error(std::size_t start, std::size_t end, Message message) {
    return ScanError{start, end, message};
  }
  Failure produce(RawKind kind, std::size_t start, std::size_t end) {
    token_ = RawToken{kind, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
    return {};
  }

  Failure scan();
  Failure line_comment();
  Failure block_comment();
  Failure ident();
  Failure raw_ident();
  Failure lifetime_or_char();
  Failure char_literal(std::size_t start, std::size_t body, QuoteMode mode);
  Failure quoted(std::size_t start, std::size_t body, QuoteMode mode);
  Failure raw_string(std::size_t start, std::size_t hashes_at, QuoteMode mode);
  Failure finish_literal(std::size_t start, std::size_t end);
  Failure number();
  std::size_t decimal_digits(std::size_t i, bool* any) const;
  std::size_t exponent(std::size_t i, bool* empty) const;

  unsigned char at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(src_[i]) : 0; }
  // The character at `i` (0 past the end) and its length in bytes.
  char32_t char_at(std::size_t i, std::size_t* len = nullptr) const;
  bool ident_start_at(std::size_t i) const;
  // The end of the identifier characters that continue from `i`.
  std::size_t ident_end(std::size_t i) const;

  std::string_view src_;
  std::size_t n_;
  std::size_t pos_ = 0;
  RawToken token_;
};

}  // namespace vantrel::tokens
