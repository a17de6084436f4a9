/*
 * Turns Rust source with `#name` holes into token streams in two phases. Construction lexes the
 * source once, cuts it into pieces (runs of plain tokens, holes, groups with holes inside) and
 * marks the last use of each hole. Expansion matches the given values to the hole numbers,
 * reserves room and walks the pieces in order. A template that cannot be used only stores its
 * error when constructed, and expanding it aborts. Owned values are moved out at the marked last
 * use, so the walk must visit holes in the order in which they were marked.
 */
#include "tokens/quote.hpp"

#include <cstdio>
#include <cstdlib>

#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tokens/text.hpp"

namespace vantrel::tokens {
namespace {

// The precision in `%.*s` bounds the output by the length of the view, which need not end in a
// zero byte.
[[noreturn]] void fail(std::string_view message) {
  std::fprintf(stderr, "vantrel: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// Declared ahead because the two overloads call each other: a stream respans its trees, a group
// respans its stream.
TokenTree respanned(const TokenTree& tree, Span span);

TokenStream respanned(const TokenStream& stream, Span span) {
  TokenStream out;
  out.reserve(stream.size());
  for (const TokenTree& t : stream) out.push(respanned(t, span));
  return out;
}

TokenTree respanned(const TokenTree& tree, Span span) {
  // The group is rebuilt around a respanned content, so the span reaches the tokens at every
  // depth.
  if (const Group* g = tree.group()) return Group(g->delimiter, respanned(g->stream(), span), span);
  TokenTree copy = tree;
  copy.set_span(span);
  return copy;
}

// `#name` written in a template is a hole; `#[...]` and `#!` are not.
bool is_hole(const TokenStream& s, std::size_t i) {
  const Punct* p = s[i].punct();
  // The size test must come before `s[i + 1]` is read: a `#` that ends its stream has no name
  // after it and stays a plain token.
  return p != nullptr && p->ch == '#' && i + 1 < s.size() && s[i + 1].ident() != nullptr;
}

}  // namespace

Template::Template(std::string_view source) {
  // The tokens get the call-site span here, so an expansion at the call site can use them
  // unchanged, while one with another span has to respan them.
  Result<TokenStream> lexed = lex_with_span(source, Span::call_site());
  if (!lexed.ok()) {
    error_ = Text(concat({"template `", source, "` does not lex: ", lexed.error().message}).view());
    return;
  }
  tokens_ = std::move(lexed).value();
  pieces_ = pieces_of(tokens_);
  // The names are counted only after the cutting, which collects them. With a 17th name the error
  // set here stops every expansion before `resolve` could write past the 16 entries of
  // `ResolvedHoles`.
  if (hole_names_.size() > kMaxHoles) {
    error_ = Text(concat({"template `", source, "` has more than ", decimal(kMaxHoles).view(), " holes"}).view());
    return;
  }
  mark_last_uses(pieces_);
}

Hole::Hole(std::string_view n, TokenStream&& t) : name(n), stream_(std::move(t)) {}
Hole::Hole(std::string_view n, Ident&& t) : name(n), tree_(std::move(t)) {}
Hole::Hole(std::string_view n, TokenTree t) : name(n), tree_(std::move(t)) {}
Hole::Hole(std::string_view n, Literal t) : name(n), tree_(std::move(t)) {}
Hole::Hole(std::string_view n, Group t) : name(n), tree_(std::move(t)) {}
Hole::~Hole() = default;

std::size_t Hole::size() const {
  if (borrowed_stream_ != nullptr) return borrowed_stream_->size();
  if (borrowed_ident_ != nullptr || tree_) return 1;
  return stream_.size();
}

// Borrowed values are only read, whatever `last` says, as they belong to the caller. An owned
// value is spent once `last` is true, so the hole must not be appended again after that.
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

// For `#a ( #b #a ) #b` the collected order is a, b, a, b, and the marks become false, false,
// true, true: `a` may be moved out inside the group, `b` only after it. The pointers stay good
// because no list of pieces changes while they are held.
void Template::mark_last_uses(Pieces& pieces) {
  // Holes in the order of expansion: depth first, left to right.
  List<Piece*> holes;
  auto collect = [&holes](auto& self, Pieces& level) -> void {
    for (Piece& piece : level.items) {
      if (piece.kind == Piece::Kind::Hole) holes.push_back(&piece);
      if (piece.kind == Piece::Kind::Group) self(self, piece.children);
    }
  };
  collect(collect, pieces);
  for (std::size_t i = 0; i < holes.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < holes.size() && !later; ++j) later = holes[j]->hole == holes[i]->hole;
    holes[i]->last_use = !later;
  }
}

void Template::resolve(std::initializer_list<Hole> holes, ResolvedHoles& resolved) const {
  for (std::size_t id = 0; id < hole_names_.size(); ++id) {
    const Hole* found = nullptr;
    // The scan does not stop at a match, so of two values with the same name the later one wins. A
    // value whose name the template does not use is ignored.
    for (const Hole& h : holes) {
      if (h.name == hole_names_[id]) found = &h;
    }
    if (found == nullptr) fail(concat({"template hole `#", hole_names_[id], "` has no value"}).view());
    resolved[id] = found;
  }
}

// Counts the trees of one level only, a group being one tree whatever it holds. For `f ( #a ) #b`
// with two trees in `b`, `pieces.tokens` is 2 and the result is 4; `a` counts when the group's own
// content is sized.
std::size_t Template::expanded_size(const Pieces& pieces, const ResolvedHoles& holes) {
  std::size_t size = pieces.tokens;
  for (std::uint8_t id : pieces.holes) size += holes[id]->size();
  return size;
}

// Cuts one level of the template and calls itself for groups. `let #x = 1 ;` is six tokens and
// gives the run [0, 1), hole 0 and the run [3, 6), with `pieces.tokens` at 4.
Template::Pieces Template::pieces_of(const TokenStream& stream) {
  Pieces pieces;
  // Tokens and groups without holes gather into runs, which expand as one
  // copy of a slice of the template.
  std::size_t run_start = 0;
  // An empty run leaves no piece, as between two adjacent holes. The caller moves `run_start` past
  // whatever ended the run.
  const auto end_run = [&](std::size_t end) {
    if (end > run_start) {
      Piece run;
      run.tokens = stream.slice(run_start, end);
      pieces.tokens += end - run_start;
      pieces.items.push_back(std::move(run));
    }
  };
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (is_hole(stream, i)) {
      end_run(i);
      Piece piece;
      piece.kind = Piece::Kind::Hole;
      const std::string_view name = stream[i + 1].ident()->text;
      std::size_t id = 0;
      while (id < hole_names_.size() && hole_names_[id] != name) ++id;
      // Names belong to the whole template, not to a level, so a name used again inside a group
      // gets the number of its first use.
      if (id == hole_names_.size()) hole_names_.emplace_back(name);
      piece.hole = static_cast<std::uint8_t>(id);
      pieces.holes.push_back(piece.hole);
      pieces.items.push_back(std::move(piece));
      ++i;
      run_start = i + 1;
    } else if (const Group* g = stream[i].group()) {
      Pieces children = pieces_of(g->stream());
      bool holes = false;
      // Looking one level down is enough: a child is of kind `Group` only if it has a hole
      // somewhere inside.
      for (const Piece& child : children.items) holes = holes || child.kind != Piece::Kind::Tokens;
      if (!holes) {
        // Part of the run, shared into every expansion as it is and printed
        // each time one is: its text is printed once, here (after the texts
        // of the groups inside it).
        g->stream().record_compact_text(print_compact(g->stream()).view());
        // `run_start` stays where it is, so the group joins the run around it.
        continue;
      }
      end_run(i);
      Piece piece;
      piece.kind = Piece::Kind::Group;
      piece.tokens = stream.slice(i, i + 1);
      piece.children = std::move(children);
      ++pieces.tokens;
      pieces.items.push_back(std::move(piece));
      run_start = i + 1;
    }
  }
  end_run(stream.size());
  return pieces;
}

void Template::expand_pieces(TokenStream& out, const Pieces& pieces, const ResolvedHoles& holes, Span span) {
  for (const Piece& piece : pieces.items) {
    switch (piece.kind) {
      case Piece::Kind::Tokens:
        if (span.is_call_site()) {
          out.append(piece.tokens);
        } else {
          for (const TokenTree& token : piece.tokens) out.push(respanned(token, span));
        }
        break;
      case Piece::Kind::Hole:
        holes[piece.hole]->append_to(out, piece.last_use);
        break;
      case Piece::Kind::Group: {
        TokenStream content;
        // Sizing in mid-expansion still sees full values: a hole inside this group has a use yet
        // to come, so it has not been moved out.
        content.reserve(expanded_size(piece.children, holes));
        expand_pieces(content, piece.children, holes, span);
        out.push(Group(piece.tokens.front().group()->delimiter, std::move(content), span));
        break;
      }
    }
  }
}

TokenStream Template::expand(std::initializer_list<Hole> holes, Span span) const {
  // Must come before the shortcut below: after a failed lex there are no hole names and `tokens_`
  // is empty, so the shortcut would return an empty stream.
  if (error_) fail(*error_);
  if (hole_names_.empty() && span.is_call_site()) return tokens_;
  TokenStream out;
  expand_into(out, holes, span);
  return out;
}

void Template::expand_into(TokenStream& out, std::initializer_list<Hole> holes, Span span) const {
  if (error_) fail(*error_);
  if (hole_names_.empty() && span.is_call_site()) {
    out.append(tokens_);
    return;
  }
  ResolvedHoles resolved{};
  resolve(holes, resolved);
  // The stream may already hold tokens of the caller, so their number is part of the reservation.
  out.reserve(out.size() + expanded_size(pieces_, resolved));
  expand_pieces(out, pieces_, resolved, span);
}

void append_punct(TokenStream& out, std::string_view chars, Span span) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // `=>` gives a joint `=` and an alone `>`, which the compact printer writes with no space
    // between them.
    out.push(Punct{chars[i], i + 1 < chars.size() ? Spacing::Joint : Spacing::Alone, span});
  }
}

void append_rust(TokenStream& out, std::string_view source, Span span) {
  Result<TokenStream> lexed = lex_with_span(source, span);
  // No error is kept for later as in a `Template`: source that does not lex aborts right here.
  if (!lexed.ok()) fail(concat({"`", source, "` does not lex: ", lexed.error().message}).view());
  out.append(std::move(lexed).value());
}

}  // namespace vantrel::tokens
