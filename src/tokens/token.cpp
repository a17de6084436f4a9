#include "tokens/token.hpp"

#include <string>

namespace vantrel::tokens {

std::shared_ptr<const TokenStream> shared_content(TokenStream&& stream) {
  if (stream.empty()) {
    static const std::shared_ptr<const TokenStream> kEmpty = std::make_shared<const TokenStream>();
    return kEmpty;
  }
  return std::make_shared<const TokenStream>(std::move(stream));
}

void TokenStream::append(const TokenStream& other) {
  trees_.insert(trees_.end(), other.trees_.begin(), other.trees_.end());
}

void TokenStream::append(TokenStream&& other) {
  if (trees_.empty()) {
    trees_ = std::move(other.trees_);
    return;
  }
  trees_.insert(trees_.end(), std::make_move_iterator(other.trees_.begin()),
                std::make_move_iterator(other.trees_.end()));
}

TokenStream TokenStream::slice(std::size_t first, std::size_t last) const {
  TokenStream out;
  if (first < last && last <= trees_.size()) {
    out.trees_.assign(trees_.begin() + static_cast<std::ptrdiff_t>(first),
                      trees_.begin() + static_cast<std::ptrdiff_t>(last));
  }
  return out;
}

bool operator==(const TokenStream& a, const TokenStream& b) { return a.trees_ == b.trees_; }

Span TokenTree::span() const {
  return std::visit([](const auto& token) { return token.span; }, value);
}

void TokenTree::set_span(Span s) {
  std::visit([s](auto& token) { token.span = s; }, value);
}

bool same_tokens(const TokenStream& a, const TokenStream& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_tokens(a[i], b[i])) return false;
  }
  return true;
}

bool same_tokens(const TokenTree& a, const TokenTree& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const Ident* i = a.ident()) return i->text == b.ident()->text;
  if (const Punct* p = a.punct()) return p->ch == b.punct()->ch && p->spacing == b.punct()->spacing;
  if (const Literal* l = a.literal()) return l->text == b.literal()->text;
  const Group& g = *a.group();
  const Group& h = *b.group();
  return g.delimiter == h.delimiter && (g.content == h.content || same_tokens(*g.content, *h.content));
}

Ident make_ident(std::string_view text, Span span) { return Ident{std::string(text), span}; }

Punct make_punct(char ch, Spacing spacing, Span span) { return Punct{ch, spacing, span}; }

Literal make_literal(std::string_view text, Span span) { return Literal{std::string(text), span}; }

Literal make_unsuffixed_int(std::uint64_t value, Span span) {
  return Literal{std::to_string(value), span};
}

Literal make_u64_suffixed(std::uint64_t value, Span span) {
  return Literal{std::to_string(value) + "u64", span};
}

}  // namespace vantrel::tokens
