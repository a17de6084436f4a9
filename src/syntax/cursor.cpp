#include "syntax/cursor.hpp"

#include <algorithm>
#include <array>

#include "syntax/item.hpp"

namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Span;
using tokens::TokenStream;

namespace {

// Strict and reserved keywords of the 2015 edition, which stay keywords in
// every later one; sorted for binary search.
constexpr std::array<std::string_view, 47> kKeywords = {
    "Self",  "abstract", "as",     "become",  "box",    "break",  "const",    "continue",
    "crate", "do",       "else",   "enum",    "extern", "false",  "final",    "fn",
    "for",   "if",       "impl",   "in",      "let",    "loop",   "macro",    "match",
    "mod",   "move",     "mut",    "override", "priv",  "pub",    "ref",      "return",
    "self",  "static",   "struct", "super",   "trait",  "true",   "type",     "typeof",
    "unsafe", "unsized", "use",    "virtual", "where",  "while",  "yield",
};
static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

}  // namespace

bool is_keyword(std::string_view text) {
  return text == "_" || std::binary_search(kKeywords.begin(), kKeywords.end(), text);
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

const tokens::Ident* Cursor::ident(std::size_t ahead) const {
  const tokens::TokenTree* tree = peek(ahead);
  return tree != nullptr ? tree->ident() : nullptr;
}

const tokens::Punct* Cursor::punct(std::size_t ahead) const {
  const tokens::TokenTree* tree = peek(ahead);
  return tree != nullptr ? tree->punct() : nullptr;
}

const tokens::Literal* Cursor::literal(std::size_t ahead) const {
  const tokens::TokenTree* tree = peek(ahead);
  return tree != nullptr ? tree->literal() : nullptr;
}

const tokens::Group* Cursor::group(std::size_t ahead) const {
  const tokens::TokenTree* tree = peek(ahead);
  return tree != nullptr ? tree->group() : nullptr;
}

bool Cursor::is_punct(char c, std::size_t ahead) const {
  const tokens::Punct* p = punct(ahead);
  return p != nullptr && p->ch == c;
}

bool Cursor::is_joint_punct(char c, std::size_t ahead) const {
  const tokens::Punct* p = punct(ahead);
  return p != nullptr && p->ch == c && p->spacing == tokens::Spacing::Joint;
}

bool Cursor::is_ident(std::string_view text, std::size_t ahead) const {
  const tokens::Ident* i = ident(ahead);
  return i != nullptr && i->text == text;
}

bool Cursor::is_group(Delimiter delimiter, std::size_t ahead) const {
  const tokens::Group* g = group(ahead);
  return g != nullptr && g->delimiter == delimiter;
}

bool Cursor::is_path_sep(std::size_t ahead) const {
  return is_joint_punct(':', ahead) && is_punct(':', ahead + 1);
}

bool Cursor::is_colon(std::size_t ahead) const {
  return is_punct(':', ahead) && !is_path_sep(ahead);
}

bool Cursor::is_arrow(std::size_t ahead) const {
  return is_joint_punct('-', ahead) && is_punct('>', ahead + 1);
}

bool Cursor::is_lifetime(std::size_t ahead) const {
  return is_punct('\'', ahead) && ident(ahead + 1) != nullptr;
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
