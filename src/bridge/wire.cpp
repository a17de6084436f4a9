#include "bridge/wire.hpp"

#include <utility>

#include "tokens/characters.hpp"
#include "tokens/identifier.hpp"
#include "tokens/list.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"
#include "tokens/optional.hpp"
#include "tokens/print.hpp"
#include "tokens/utf8.hpp"

namespace vantrel::bridge {
namespace {

using tokens::Delimiter;
using tokens::Diagnostic;
using tokens::Span;
using tokens::Spacing;
using tokens::TokenStream;
using tokens::TokenTree;

// A wire that holds its header alone.
Wire start_wire() {
  Wire out;
  out.append(kWireMagic, sizeof kWireMagic);
  return out;
}

void put_u8(Wire& out, std::uint8_t v) { out.push_back(v); }

// A record's kind, up to two bytes of its own and its span or length, in one
// append.
void put_head(Wire& out, WireKind kind, std::uint32_t v) {
  const std::uint8_t bytes[5] = {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(v),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 24)};
  out.append(bytes, sizeof bytes);
}

void put_u32(Wire& out, std::uint32_t v) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  out.append(bytes, sizeof bytes);
}

// A record of `kind` that holds a text: its length, then its bytes.
void put_text(Wire& out, WireKind kind, std::string_view text) {
  put_head(out, kind, static_cast<std::uint32_t>(text.size()));
  out.append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::uint8_t delimiter_code(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return 0;
    case Delimiter::Brace: return 1;
    case Delimiter::Bracket: return 2;
    case Delimiter::None: return 3;
  }
  return 3;
}

tokens::Optional<Delimiter> delimiter_of(std::uint8_t code) {
  switch (code) {
    case 0: return Delimiter::Parenthesis;
    case 1: return Delimiter::Brace;
    case 2: return Delimiter::Bracket;
    case 3: return Delimiter::None;
    default: return {};
  }
}

void encode_tree(Wire& out, const TokenTree& tree) {
  if (const auto* i = tree.ident()) {
    put_text(out, WireKind::Ident, i->text.view());
    put_u32(out, i->span.handle);
  } else if (const auto* p = tree.punct()) {
    const std::uint32_t h = p->span.handle;
    const std::uint8_t bytes[7] = {static_cast<std::uint8_t>(WireKind::Punct), static_cast<std::uint8_t>(p->ch),
                                   p->spacing == Spacing::Joint ? std::uint8_t{1} : std::uint8_t{0},
                                   static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
                                   static_cast<std::uint8_t>(h >> 16), static_cast<std::uint8_t>(h >> 24)};
    out.append(bytes, sizeof bytes);
  } else if (const auto* l = tree.literal()) {
    put_text(out, WireKind::Literal, l->text.view());
    put_u32(out, l->span.handle);
  } else if (const auto* g = tree.group()) {
    put_u8(out, static_cast<std::uint8_t>(WireKind::GroupOpen));
    put_u8(out, delimiter_code(g->delimiter));
    put_u32(out, g->span.handle);
  }
}

// Is `text` exactly one literal token of the lexer, spelled as given?
bool is_single_literal(std::string_view text) {
  if (text.empty()) return false;
  auto lexed = tokens::lex_with_span(text, Span::call_site());
  if (!lexed.ok() || lexed->size() != 1) return false;
  const tokens::Literal* literal = (*lexed)[0].literal();
  return literal != nullptr && literal->text == text;
}

class Reader {
 public:
  explicit Reader(Bytes wire) : wire_(wire) {}

  bool at_end() const { return pos_ == wire_.size; }
  std::size_t position() const { return pos_; }

  tokens::Optional<std::uint8_t> u8() {
    if (wire_.size - pos_ < 1) return {};
    return wire_.data[pos_++];
  }
  tokens::Optional<std::uint32_t> u32() {
    if (wire_.size - pos_ < 4) return {};
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(wire_.data[pos_ + k]) << (8 * k);
    pos_ += 4;
    return v;
  }
  tokens::Optional<std::string_view> text() {
    auto len = u32();
    if (!len || wire_.size - pos_ < *len) return {};
    std::string_view t(reinterpret_cast<const char*>(wire_.data + pos_), *len);
    pos_ += *len;
    return t;
  }

 private:
  Bytes wire_;
  std::size_t pos_ = 0;
};

Diagnostic wire_error(Span span, std::string_view what, std::size_t offset) {
  return Diagnostic::at(span, tokens::Message::concat({"vantrel: malformed token wire: ", what, " (at byte ",
                                                       tokens::decimal(offset).view(), ")"}));
}

struct OpenGroup {
  Delimiter delimiter;
  Span span;
  TokenStream content;
};

}  // namespace

bool is_valid_ident_text(std::string_view text) {
  // Paths that a declarative macro writes with `$crate` reach the derive with
  // this identifier, which names the macro's crate root.
  if (text == "$crate") return true;
  // The compiler lexed the identifier already, with Unicode tables that may
  // be newer than the derive's.
  return tokens::is_identifier_token(text, true);
}

bool is_valid_literal_text(std::string_view text) {
  if (text.empty() || !tokens::utf8::is_valid(text)) return false;
  if (text[0] == '-') {
    std::string_view number = text.substr(1);
    auto kind = tokens::classify_literal(number);
    bool numeric = kind == tokens::LiteralKind::Integer || kind == tokens::LiteralKind::Float;
    return numeric && is_single_literal(number);
  }
  return is_single_literal(text);
}

Wire encode(const TokenStream& stream) {
  Wire out = start_wire();
  struct Frame {
    const TokenStream* stream;
    std::size_t next;
  };
  tokens::List<Frame> stack;
  stack.push_back(Frame{&stream, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.stream->size()) {
      stack.pop_back();
      if (!stack.empty()) put_u8(out, static_cast<std::uint8_t>(WireKind::GroupClose));
      continue;
    }
    const TokenTree& tree = (*top.stream)[top.next++];
    encode_tree(out, tree);
    if (const auto* g = tree.group()) stack.push_back({&g->stream(), 0});
  }
  return out;
}

namespace {

// What the output encoder knows of one tree: can it travel as source text
// (at the call site, with no invisible group anywhere in it, which text has
// no way to write)? And how many trees it holds, itself included.
struct Mark {
  bool text;
  std::size_t trees;
};

// Does the lexer read this tree back from its text? Not an identifier that
// the compiler took with newer Unicode tables than the lexer's (a code point
// the tables leave unassigned), as in the counter named after such a type.
bool lexes_back(const TokenTree& tree) {
  const auto* ident = tree.ident();
  return ident == nullptr || tokens::is_identifier_token(ident->text.view(), false);
}

// A mark for each tree of `stream` and of its groups, in the order of a walk
// that visits a group before its content. Returns whether every tree of the
// stream can travel as text.
bool mark_trees(const TokenStream& stream, tokens::List<Mark>& marks) {
  bool all = true;
  for (const TokenTree& tree : stream) {
    const std::size_t at = marks.size();
    marks.push_back({tree.span().is_call_site() && lexes_back(tree), 1});
    if (const auto* g = tree.group()) {
      const bool content = mark_trees(g->stream(), marks);
      marks[at].text = marks[at].text && content && g->delimiter != Delimiter::None;
      marks[at].trees = marks.size() - at;
    }
    all = all && marks[at].text;
  }
  return all;
}

// Punctuation that text cannot end in: joint punctuation, whose spacing the
// end of the text would lose, and a lifetime's `'`, whose name follows
// outside the text (as when the input's `'` came at the call site).
bool cannot_end_text(const TokenTree& tree) {
  const auto* p = tree.punct();
  return p != nullptr && (p->spacing == Spacing::Joint || p->ch == '\'');
}

// Encodes `stream`, whose first mark is `marks[*at]`, advancing `*at` past
// its marks.
void encode_output_stream(Wire& out, const TokenStream& stream,
                          const tokens::List<Mark>& marks, std::size_t* at) {
  std::size_t i = 0;
  while (i < stream.size()) {
    // The run of trees that can travel as text, from i to end.
    std::size_t end = i;
    std::size_t marks_end = *at;
    while (end < stream.size() && marks[marks_end].text) {
      marks_end += marks[marks_end].trees;
      ++end;
    }
    // What text cannot end in goes as records.
    while (end > i && cannot_end_text(stream[end - 1])) {
      --end;
      --marks_end;
    }
    if (end > i) {
      put_text(out, WireKind::Text, tokens::print_compact(stream.slice(i, end)).view());
      i = end;
      *at = marks_end;
      if (i == stream.size()) break;
    }
    const TokenTree& tree = stream[i++];
    ++*at;
    encode_tree(out, tree);
    if (const auto* g = tree.group()) {
      encode_output_stream(out, g->stream(), marks, at);
      put_u8(out, static_cast<std::uint8_t>(WireKind::GroupClose));
    }
  }
}

}  // namespace

Wire encode_output(const TokenStream& stream) {
  Wire out = start_wire();
  tokens::List<Mark> marks;
  mark_trees(stream, marks);
  std::size_t at = 0;
  encode_output_stream(out, stream, marks, &at);
  return out;
}

tokens::Result<TokenStream> decode(Bytes wire) {
  Reader in(wire);
  for (std::uint8_t m : kWireMagic) {
    if (in.u8() != m) return wire_error(Span::call_site(), "missing header", 0);
  }
  tokens::List<OpenGroup> stack;
  stack.push_back({Delimiter::None, Span::call_site(), TokenStream()});
  while (!in.at_end()) {
    std::size_t start = in.position();
    auto kind = in.u8();
    switch (static_cast<WireKind>(*kind)) {
      case WireKind::Ident: {
        auto text = in.text();
        auto span = in.u32();
        if (!text || !span) return wire_error(Span::call_site(), "truncated identifier", start);
        if (!is_valid_ident_text(*text)) {
          return wire_error(Span{*span}, "invalid identifier", start);
        }
        stack.back().content.push(tokens::Ident{tokens::Text(*text), Span{*span}});
        break;
      }
      case WireKind::Punct: {
        auto ch = in.u8();
        auto spacing = in.u8();
        auto span = in.u32();
        if (!ch || !spacing || !span) return wire_error(Span::call_site(), "truncated punctuation", start);
        if (!tokens::is_punct_char(*ch)) {
          return wire_error(Span{*span}, "invalid punctuation character", start);
        }
        if (*spacing > 1) return wire_error(Span{*span}, "invalid spacing", start);
        stack.back().content.push(tokens::Punct{static_cast<char>(*ch),
                                                *spacing == 1 ? Spacing::Joint : Spacing::Alone,
                                                Span{*span}});
        break;
      }
      case WireKind::Literal: {
        auto text = in.text();
        auto span = in.u32();
        if (!text || !span) return wire_error(Span::call_site(), "truncated literal", start);
        if (!is_valid_literal_text(*text)) {
          return wire_error(Span{*span}, "invalid literal", start);
        }
        stack.back().content.push(tokens::Literal{tokens::Text(*text), Span{*span}});
        break;
      }
      case WireKind::GroupOpen: {
        auto code = in.u8();
        auto span = in.u32();
        if (!code || !span) return wire_error(Span::call_site(), "truncated group", start);
        auto delimiter = delimiter_of(*code);
        if (!delimiter) return wire_error(Span{*span}, "invalid delimiter", start);
        if (stack.size() > tokens::kMaxGroupDepth) {
          // Real input can nest this deep, so the message speaks to the user.
          return Diagnostic::at(Span{*span},
                                tokens::Message::concat({"vantrel: delimiters nested more than ",
                                                         tokens::decimal(tokens::kMaxGroupDepth).view(), " levels deep"}));
        }
        stack.push_back({*delimiter, Span{*span}, TokenStream()});
        break;
      }
      case WireKind::GroupClose: {
        if (stack.size() == 1) return wire_error(Span::call_site(), "unbalanced group close", start);
        OpenGroup done = std::move(stack.back());
        stack.pop_back();
        stack.back().content.push(tokens::Group(done.delimiter, std::move(done.content), done.span));
        break;
      }
      case WireKind::Text: {
        auto text = in.text();
        if (!text) return wire_error(Span::call_site(), "truncated text", start);
        if (!tokens::utf8::is_valid(*text)) return wire_error(Span::call_site(), "text is not UTF-8", start);
        auto lexed = tokens::lex_with_span(*text, Span::call_site());
        if (!lexed.ok()) return wire_error(Span::call_site(), "text does not lex", start);
        stack.back().content.append(std::move(*lexed));
        break;
      }
      default:
        return wire_error(Span::call_site(), "unknown record kind", start);
    }
  }
  if (stack.size() != 1) return wire_error(stack.back().span, "unclosed group", wire.size);
  return std::move(stack.back().content);
}

}  // namespace vantrel::bridge
