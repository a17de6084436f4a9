#include "tokens/quote.hpp"

#include <cstdio>
#include <cstdlib>

#include "tokens/lexer.hpp"
#include "tokens/text.hpp"

namespace vantrel::tokens {
namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "vantrel: %s\n", message.c_str());
  std::abort();
}

TokenTree respanned(const TokenTree& tree, Span span);

TokenStream respanned(const TokenStream& stream, Span span) {
  TokenStream out;
  out.reserve(stream.size());
  for (const TokenTree& t : stream) out.push(respanned(t, span));
  return out;
}

TokenTree respanned(const TokenTree& tree, Span span) {
  if (const Group* g = tree.group()) return Group(g->delimiter, respanned(g->stream(), span), span);
  TokenTree copy = tree;
  copy.set_span(span);
  return copy;
}

// `#name` written in a template is a hole; `#[...]` and `#!` are not.
bool is_hole(const TokenStream& s, std::size_t i) {
  const Punct* p = s[i].punct();
  return p != nullptr && p->ch == '#' && i + 1 < s.size() && s[i + 1].ident() != nullptr;
}

}  // namespace

Template::Template(std::string_view source) {
  Result<TokenStream> lexed = lex_with_span(source, Span::call_site());
  if (!lexed.ok()) {
    error_ = concat({"template `", source, "` does not lex: ", lexed.error().message});
    return;
  }
  tokens_ = std::move(lexed).value();
  pieces_ = pieces_of(tokens_);
}

std::vector<Template::Piece> Template::pieces_of(const TokenStream& stream) {
  std::vector<Piece> pieces;
  pieces.reserve(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) {
    Piece piece;
    if (is_hole(stream, i)) {
      piece.kind = Piece::Kind::Hole;
      piece.name = stream[i + 1].ident()->text;
      ++i;
    } else if (const Group* g = stream[i].group()) {
      piece.token = stream[i];
      piece.children = pieces_of(g->stream());
      bool holes = false;
      for (const Piece& child : piece.children) holes = holes || child.kind != Piece::Kind::Token;
      if (holes) {
        piece.kind = Piece::Kind::Group;
      } else {
        piece.children.clear();  // shared as it is
      }
    } else {
      piece.token = stream[i];
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

void Template::expand_pieces(TokenStream& out, const std::vector<Piece>& pieces,
                             std::initializer_list<Hole> holes, Span span) {
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::Kind::Token:
        out.push(span.is_call_site() ? piece.token : respanned(piece.token, span));
        break;
      case Piece::Kind::Hole: {
        const Hole* found = nullptr;
        for (const Hole& h : holes) {
          if (h.name == piece.name) found = &h;
        }
        if (found == nullptr) fail(concat({"template hole `#", piece.name, "` has no value"}));
        out.append(found->tokens);
        break;
      }
      case Piece::Kind::Group: {
        TokenStream content;
        expand_pieces(content, piece.children, holes, span);
        out.push(Group(piece.token.group()->delimiter, std::move(content), span));
        break;
      }
    }
  }
}

TokenStream Template::expand(std::initializer_list<Hole> holes, Span span) const {
  TokenStream out;
  expand_into(out, holes, span);
  return out;
}

void Template::expand_into(TokenStream& out, std::initializer_list<Hole> holes, Span span) const {
  if (error_) fail(*error_);
  out.reserve(out.size() + pieces_.size());
  expand_pieces(out, pieces_, holes, span);
}

void append_punct(TokenStream& out, std::string_view chars, Span span) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    out.push(Punct{chars[i], i + 1 < chars.size() ? Spacing::Joint : Spacing::Alone, span});
  }
}

void append_rust(TokenStream& out, std::string_view source, Span span) {
  Result<TokenStream> lexed = lex_with_span(source, span);
  if (!lexed.ok()) fail(concat({"`", source, "` does not lex: ", lexed.error().message}));
  out.append(std::move(lexed).value());
}

}  // namespace vantrel::tokens
