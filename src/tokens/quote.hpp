// Quasi-quoting: generating code that reads like the Rust it emits.
//
// A `Template` is Rust source with named holes, lexed once:
//
//   static const Template kResult("let result = (|| { #body })(); result");
//   TokenStream out = kResult.expand({{"body", body}});
//
// Tokens of the template carry the call-site span (or the span given to
// `expand`); what fills a hole keeps its own spans. `#name` (a `#` followed by
// an identifier) is a hole; `#[...]` and `#!` stay ordinary tokens.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tokens/list.hpp"
#include "tokens/optional.hpp"
#include "tokens/token.hpp"

namespace vantrel::tokens {

// What fills one hole. Streams and identifiers passed as lvalues are borrowed
// and must outlive the expansion (they do when the holes are written in the
// call); temporaries are owned by the hole and moved into the output where the
// template uses the hole for the last time.
struct Hole {
  std::string_view name;

  // Borrowed values.
  Hole(std::string_view n, const TokenStream& t) : name(n), borrowed_stream_(&t) {}
  Hole(std::string_view n, const Ident& t) : name(n), borrowed_ident_(&t) {}
  // Owned values; out of line, as every expansion's list of holes would
  // otherwise repeat their code.
  Hole(std::string_view n, TokenStream&& t);
  Hole(std::string_view n, Ident&& t);
  Hole(std::string_view n, TokenTree t);
  Hole(std::string_view n, Literal t);
  Hole(std::string_view n, Group t);
  ~Hole();
  Hole(const Hole&) = delete;
  Hole& operator=(const Hole&) = delete;

  // The number of token trees that fill the hole.
  std::size_t size() const;
  // Appends the tokens; `last` allows moving owned tokens out.
  void append_to(TokenStream& out, bool last) const;

 private:
  const TokenStream* borrowed_stream_ = nullptr;
  const Ident* borrowed_ident_ = nullptr;
  // Owned values: `mutable` because the holes of a call are a const list,
  // whose owned values are moved out on their last use.
  mutable TokenStream stream_;
  mutable Optional<TokenTree> tree_;
};

class Template {
 public:
  // Lexes `source`; a template that does not lex is a programming error and
  // aborts at first use.
  explicit Template(std::string_view source);

  // The template with each hole replaced by the tokens given for it; a hole
  // without a value is a programming error. Groups without holes are shared
  // with the template, not copied, and so is the whole of a template without
  // holes expanded at the call site. Tokens of the template carry `span`.
  TokenStream expand(std::initializer_list<Hole> holes, Span span = Span::call_site()) const;
  void expand_into(TokenStream& out, std::initializer_list<Hole> holes,
                   Span span = Span::call_site()) const;

 private:
  // At most this many differently named holes in one template.
  static constexpr std::size_t kMaxHoles = 16;
  using ResolvedHoles = const Hole* [kMaxHoles];

  // A run of template tokens, a hole, or a group that has holes inside it.
  struct Piece;
  struct Pieces {
    List<Piece> items;
    std::size_t tokens = 0;             // the number of trees the items other than holes give
    List<std::uint8_t> holes;           // the holes among the items, by number
  };
  struct Piece {
    enum class Kind : std::uint8_t { Tokens, Hole, Group };
    Kind kind = Kind::Tokens;
    std::uint8_t hole = 0;         // Hole: its number, the index of its name
    bool last_use = false;         // Hole: no later piece names the same hole
    TokenStream tokens;            // Tokens: the run, sharing the template's trees; Group: the group
    Pieces children;               // Group: its content
  };
  Pieces pieces_of(const TokenStream& stream);
  void mark_last_uses(Pieces& pieces);
  void resolve(std::initializer_list<Hole> holes, ResolvedHoles& resolved) const;
  static std::size_t expanded_size(const Pieces& pieces, const ResolvedHoles& holes);
  static void expand_pieces(TokenStream& out, const Pieces& pieces, const ResolvedHoles& holes, Span span);

  TokenStream tokens_;
  Pieces pieces_;
  List<Text> hole_names_;                // in the order of their first use
  Optional<Text> error_;            // why the source did not lex, or has too many holes
};

// Appends multi-character punctuation such as `::` or `=>` as single
// characters, each but the last joint.
void append_punct(TokenStream& out, std::string_view chars, Span span = Span::call_site());

// Appends Rust source lexed on the spot (every token with `span`); for pieces
// too small to deserve a `Template`.
void append_rust(TokenStream& out, std::string_view source, Span span = Span::call_site());

}  // namespace vantrel::tokens
