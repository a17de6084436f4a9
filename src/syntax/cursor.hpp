// Reading a token stream one tree at a time, with the look-ahead that Rust's
// grammar needs on single-character punctuation.
#pragma once

#include <cstddef>
#include <string_view>

#include "syntax/keywords.hpp"
#include "tokens/diagnostic.hpp"
#include "tokens/token.hpp"

namespace vantrel::syntax {

class Cursor {
 public:
  // Errors at the end of the stream point at `end_span`: the closing of the
  // enclosing group, or the last token of a top-level stream.
  // `edition` says which keywords it reads.
  Cursor(const tokens::TokenStream& stream, tokens::Span end_span, Edition edition = Edition::Rust2015);
  // A cursor over a whole stream whose end is its last token (the call site
  // when the stream is empty).
  static Cursor over(const tokens::TokenStream& stream, Edition edition = Edition::Rust2015);
  // A cursor over the content of `group`, at the same nesting depth and
  // edition.
  Cursor enter(const tokens::Group& group) const;

  Edition edition() const noexcept { return edition_; }

  bool at_end() const noexcept { return pos_ >= size_; }
  std::size_t position() const noexcept { return pos_; }
  void set_position(std::size_t position) noexcept { pos_ = position; }
  const tokens::TokenStream& stream() const noexcept { return *stream_; }

  const tokens::TokenTree* peek(std::size_t ahead = 0) const noexcept {
    return pos_ + ahead < size_ ? trees_ + pos_ + ahead : nullptr;
  }
  const tokens::Ident* ident(std::size_t ahead = 0) const noexcept {
    const tokens::TokenTree* tree = peek(ahead);
    return tree != nullptr ? tree->ident() : nullptr;
  }
  const tokens::Punct* punct(std::size_t ahead = 0) const noexcept {
    const tokens::TokenTree* tree = peek(ahead);
    return tree != nullptr ? tree->punct() : nullptr;
  }
  const tokens::Literal* literal(std::size_t ahead = 0) const noexcept {
    const tokens::TokenTree* tree = peek(ahead);
    return tree != nullptr ? tree->literal() : nullptr;
  }
  const tokens::Group* group(std::size_t ahead = 0) const noexcept {
    const tokens::TokenTree* tree = peek(ahead);
    return tree != nullptr ? tree->group() : nullptr;
  }

  bool is_punct(char c, std::size_t ahead = 0) const noexcept {
    const tokens::Punct* p = punct(ahead);
    return p != nullptr && p->ch == c;
  }
  bool is_joint_punct(char c, std::size_t ahead = 0) const noexcept {
    const tokens::Punct* p = punct(ahead);
    return p != nullptr && p->ch == c && p->spacing == tokens::Spacing::Joint;
  }
  bool is_ident(std::string_view text, std::size_t ahead = 0) const noexcept {
    const tokens::Ident* i = ident(ahead);
    return i != nullptr && i->text == text;
  }
  bool is_group(tokens::Delimiter delimiter, std::size_t ahead = 0) const noexcept {
    const tokens::Group* g = group(ahead);
    return g != nullptr && g->delimiter == delimiter;
  }
  // `::`: a joint `:` followed by `:`.
  bool is_path_sep(std::size_t ahead = 0) const noexcept {
    return is_joint_punct(':', ahead) && is_punct(':', ahead + 1);
  }
  // A `:` that does not start `::`.
  bool is_colon(std::size_t ahead = 0) const noexcept { return is_punct(':', ahead) && !is_path_sep(ahead); }
  // `->`
  bool is_arrow(std::size_t ahead = 0) const noexcept {
    return is_joint_punct('-', ahead) && is_punct('>', ahead + 1);
  }
  // `'a`: an apostrophe followed by an identifier, or a lifetime passed
  // through a `macro_rules!` fragment (`$lt:lifetime`), which arrives as an
  // invisible group around it.
  bool is_lifetime(std::size_t ahead = 0) const noexcept { return lifetime_length(ahead) != 0; }
  // The trees the lifetime at `ahead` takes: 2 for `'a`, 1 for a fragment,
  // 0 for no lifetime.
  std::size_t lifetime_length(std::size_t ahead = 0) const noexcept {
    if (is_punct('\'', ahead) && ident(ahead + 1) != nullptr && !is_keyword_lifetime(ahead)) return 2;
    return lifetime_fragment(ahead) != nullptr ? 1 : 0;
  }
  // `'struct`: a lifetime named by a keyword other than `'static` and `'_`,
  // which is none.
  bool is_keyword_lifetime(std::size_t ahead = 0) const noexcept {
    const tokens::Ident* name = is_punct('\'', ahead) ? ident(ahead + 1) : nullptr;
    return name != nullptr && !name->is_raw() && is_keyword(name->text, edition_) && name->text != "static" &&
           name->text != "_";
  }
  // The `'` and identifier inside a lifetime fragment at `ahead`, or null.
  const tokens::TokenStream* lifetime_fragment(std::size_t ahead = 0) const noexcept;
  // An identifier that is no keyword (raw identifiers included), nor the
  // `$crate` of a declarative macro, which only begins paths.
  bool is_name(std::size_t ahead = 0) const noexcept {
    const tokens::Ident* i = ident(ahead);
    return i != nullptr && (i->is_raw() || (!is_keyword(i->text, edition_) && i->text != "$crate"));
  }

  const tokens::TokenTree& bump() noexcept { return trees_[pos_++]; }
  void skip(std::size_t count) noexcept { pos_ += count; }

  // The tokens read since `start`, as a stream of their own.
  tokens::TokenStream since(std::size_t start) const { return stream_->slice(start, pos_); }

  // The span of the next token, or the end span at the end.
  tokens::Span span() const noexcept;
  // An error at the next token, or at the end span at the end.
  tokens::Diagnostic error(tokens::Message message) const;

  std::size_t depth() const noexcept { return depth_; }

 private:
  friend class NestingGuard;

  const tokens::TokenStream* stream_;
  // The stream's trees, read without going through the stream each time; a
  // stream does not change while it is parsed.
  const tokens::TokenTree* trees_;
  std::size_t size_;
  std::size_t pos_ = 0;
  tokens::Span end_span_;
  Edition edition_;
  std::size_t depth_ = 0;
};

// Nesting of types, expressions, bounds and groups deeper than this is a
// parse error rather than deeper recursion: as deep as groups may nest.
inline constexpr std::size_t kMaxNestingDepth = tokens::kMaxGroupDepth;

// Counts one level of nesting for as long as it lives: each type, generic
// argument list, generic parameter list or expression inside another is one
// level deeper. `ok()` is false once the input nests deeper than kMaxNestingDepth.
class NestingGuard {
 public:
  explicit NestingGuard(Cursor& cursor) : cursor_(cursor) { ++cursor_.depth_; }
  ~NestingGuard() { --cursor_.depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

  bool ok() const;
  tokens::Diagnostic error() const;

 private:
  Cursor& cursor_;
};

}  // namespace vantrel::syntax
