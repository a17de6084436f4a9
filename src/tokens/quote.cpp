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
  for (const Piece& piece : pieces_) has_holes_ = has_holes_ || piece.kind != Piece::Kind::Token;
  mark_last_uses(pieces_);
}

std::size_t Hole::size() const {
  if (borrowed_stream_ != nullptr) return borrowed_stream_->size();
  if (borrowed_ident_ != nullptr || tree_) return 1;
  return stream_.size();
}

void Hole::append_to(TokenStream& out, bool last) const {
  if (borrowed_stream_ != nullptr) {
    out.append(*borrowed_stream_);
  } else if (borrowed_ident_ != nullptr) {
    out.push(*borrowed_ident_);
  } else if (tree_) {
    if (last) {
      out.push(std::move(*tree_));
    } else {
      out.push(*tree_);
    }
  } else if (last) {
    out.append(std::move(stream_));
  } else {
    out.append(stream_);
  }
}

void Template::mark_last_uses(std::vector<Piece>& pieces) {
  // Holes in the order of expansion: depth first, left to right.
  std::vector<Piece*> holes;
  auto collect = [&holes](auto& self, std::vector<Piece>& level) -> void {
    for (Piece& piece : level) {
      if (piece.kind == Piece::Kind::Hole) holes.push_back(&piece);
      if (piece.kind == Piece::Kind::Group) self(self, piece.children);
    }
  };
  collect(collect, pieces);
  for (std::size_t i = 0; i < holes.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < holes.size() && !later; ++j) later = holes[j]->name == holes[i]->name;
    holes[i]->last_use = !later;
  }
}

const Hole& Template::find_hole(const Piece& piece, std::initializer_list<Hole> holes) {
  const Hole* found = nullptr;
  for (const Hole& h : holes) {
    if (h.name == piece.name) found = &h;
  }
  if (found == nullptr) fail(concat({"template hole `#", piece.name, "` has no value"}));
  return *found;
}

std::size_t Template::expanded_size(const std::vector<Piece>& pieces, std::initializer_list<Hole> holes) {
  std::size_t size = 0;
  for (const Piece& piece : pieces) size += piece.kind == Piece::Kind::Hole ? find_hole(piece, holes).size() : 1;
  return size;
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
        if (span.is_call_site()) {
          out.push(piece.token);
        } else {
          out.push(respanned(piece.token, span));
        }
        break;
      case Piece::Kind::Hole:
        find_hole(piece, holes).append_to(out, piece.last_use);
        break;
      case Piece::Kind::Group: {
        TokenStream content;
        content.reserve(expanded_size(piece.children, holes));
        expand_pieces(content, piece.children, holes, span);
        out.push(Group(piece.token.group()->delimiter, std::move(content), span));
        break;
      }
    }
  }
}

TokenStream Template::expand(std::initializer_list<Hole> holes, Span span) const {
  if (error_) fail(*error_);
  if (!has_holes_ && span.is_call_site()) return tokens_;
  TokenStream out;
  expand_into(out, holes, span);
  return out;
}

void Template::expand_into(TokenStream& out, std::initializer_list<Hole> holes, Span span) const {
  if (error_) fail(*error_);
  if (!has_holes_ && span.is_call_site()) {
    out.append(tokens_);
    return;
  }
  out.reserve(out.size() + expanded_size(pieces_, holes));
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
