/*
 * Builds cursors over token streams and groups, finds lifetimes wrapped in invisible groups, and
 * turns the current position or an exceeded nesting depth into a diagnostic.
 */
#include "syntax/cursor.hpp"


namespace vantrel::syntax {

using tokens::Delimiter;
using tokens::Span;
using tokens::TokenStream;

// Only pointers into `stream` are kept, so it must outlive the cursor.
Cursor::Cursor(const TokenStream& stream, Span end_span, Edition edition)
    : stream_(&stream), trees_(stream.begin()), size_(stream.size()), end_span_(end_span), edition_(edition) {}

Cursor Cursor::over(const TokenStream& stream, Edition edition) {
  return Cursor(stream, stream.empty() ? Span::call_site() : stream.back().span(), edition);
}

Cursor Cursor::enter(const tokens::Group& group) const {
  Cursor inner(group.stream(), group.span, edition_);
  // Without this, each group would restart at depth 0 and nested groups would escape the nesting
  // limit.
  inner.depth_ = depth_;
  return inner;
}

const TokenStream* Cursor::lifetime_fragment(std::size_t ahead) const noexcept {
  const tokens::Group* fragment = group(ahead);
  // Passed on through more macros, the fragment may sit in more groups.
  while (fragment != nullptr && fragment->delimiter == Delimiter::None) {
    const TokenStream& content = fragment->stream();
    if (content.size() == 2 && content[0].is_punct('\'') && content[1].ident() != nullptr) return &content;
    // Only a lone inner group is unwrapped: for `'a` inside two invisible groups, the first pass
    // steps inward and the second returns the two-tree stream. Other content ends the loop with
    // null.
    fragment = content.size() == 1 ? content[0].group() : nullptr;
  }
  return nullptr;
}

Span Cursor::span() const noexcept { return at_end() ? end_span_ : peek()->span(); }

tokens::Diagnostic Cursor::error(tokens::Message message) const {
  return tokens::Diagnostic::at(span(), message);
}

// The guard's constructor has already counted its own level, so a depth equal to the limit still
// passes.
bool NestingGuard::ok() const { return cursor_.depth_ <= kMaxNestingDepth; }

tokens::Diagnostic NestingGuard::error() const {
  return cursor_.error(
      tokens::Message::concat({"the input nests deeper than ", tokens::decimal(kMaxNestingDepth).view(), " levels"}));
}

}  // namespace vantrel::syntax
