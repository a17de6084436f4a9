// The wire form in which token streams cross between the compiler's process
// side (Rust) and the derive (C++).
//
// A wire is the four bytes `V` `T` `W` `1` followed by one record per token,
// in stream order, groups flattened into an open and a close record:
//
//   ident        kind 1, u32 length, UTF-8 text (`r#` prefix kept), u32 span
//   punct        kind 2, u8 character, u8 spacing (0 alone, 1 joint), u32 span
//   literal      kind 3, u32 length, UTF-8 text as written, u32 span
//   group open   kind 4, u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none), u32 span
//   group close  kind 5
//   text         kind 16, u32 length, UTF-8 source text (kinds 1 to 5 are
//                single tokens; this one stands for many)
//
// Integers are little-endian. A span is the Rust side's handle: an index into
// the span table it keeps for the input, 0 for the call site; the derive
// hands input handles back unchanged on the tokens it copies. A text record
// stands for the tokens its text lexes to, all at the call site: the derive's
// output sends the tokens it made itself that way, so that the compiler
// builds them from source text in one call rather than one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokens/diagnostic.hpp"
#include "tokens/list.hpp"
#include "tokens/token.hpp"

namespace vantrel::bridge {

inline constexpr std::uint8_t kWireMagic[4] = {'V', 'T', 'W', '1'};

enum class WireKind : std::uint8_t {
  Ident = 1,
  Punct = 2,
  Literal = 3,
  GroupOpen = 4,
  GroupClose = 5,
  Text = 16,
};

// A wire as the bytes it is made of: from a pointer and a length, or from any
// container of bytes that holds them in one array.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;

  Bytes(const std::uint8_t* bytes, std::size_t count) noexcept : data(bytes), size(count) {}
  template <class Container>
  Bytes(const Container& bytes) noexcept : data(bytes.data()), size(bytes.size()) {}
};

using Wire = tokens::List<std::uint8_t>;

// The wire form of `stream`, a record per token. Allocation failure throws
// std::bad_alloc.
Wire encode(const tokens::TokenStream& stream);

// The wire form of the derive's output: as `encode`, but each maximal run of
// tokens at the call site (groups whose every token is at the call site
// included, invisible groups not) is one text record holding its compact
// text, which lexes back to the same tokens. A run does not end in joint
// punctuation, whose spacing the end of a text would lose, nor in a `'`,
// which lexes only with the name after it: such punctuation goes as records.
Wire encode_output(const tokens::TokenStream& stream);

// The token stream a wire describes. Every byte is checked: record kinds and
// lengths, balanced groups nested at most tokens::kMaxGroupDepth deep, spacing
// and delimiter codes, punctuation characters, identifier syntax and that a
// literal's text is exactly one literal. A wire that fails any check yields a
// diagnostic at the span of the token at fault (the call site when the fault
// lies before its span). A text record must lex; its groups nest at most
// tokens::kMaxGroupDepth deep within the text.
tokens::Result<tokens::TokenStream> decode(Bytes wire);

// Is `text` an identifier as the compiler hands it to a procedural macro: a
// plain identifier or keyword, `_`, a raw identifier `r#name`, or `$crate`?
bool is_valid_ident_text(std::string_view text);

// Is `text` exactly one literal token, or a minus sign directly followed by
// one numeric literal (as the compiler may pass a negative number)?
bool is_valid_literal_text(std::string_view text);

}  // namespace vantrel::bridge
