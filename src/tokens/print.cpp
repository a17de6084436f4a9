#include "tokens/print.hpp"

#include <algorithm>

namespace vantrel::tokens {
namespace {

// The opening and closing characters of a delimiter; none for an invisible group.
constexpr char kOpen[] = {'(', '{', '[', 0};
constexpr char kClose[] = {')', '}', ']', 0};

bool has_delimiters(Delimiter d) { return d != Delimiter::None; }

// Between two tokens there is a space unless the first is joint punctuation
// (and `/` joined to `/` or `*`, which would start a comment, still gets one)
// or the pair is a lifetime: `'` then its name, whatever spacing the `'` was
// given.
bool needs_space(const TokenTree& prev, const TokenTree& cur) {
  const Punct* p = prev.punct();
  if (p == nullptr) return true;
  if (p->ch == '\'' && cur.ident() != nullptr) return false;
  if (p->spacing != Spacing::Joint) return true;
  return p->ch == '/' && (cur.is_punct('/') || cur.is_punct('*'));
}

// Writes token trees so that lexing the text gives them back, into a buffer
// that grows geometrically and is cut to the written length at the end.
class Printer {
 public:
  std::string take() && {
    out_.resize(used_);
    return std::move(out_);
  }

  void stream(const TokenStream& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i > 0 && needs_space(s[i - 1], s[i])) put(' ');
      tree(s[i]);
    }
  }

  void tree(const TokenTree& t) {
    if (const Ident* i = t.ident()) {
      write(i->text);
    } else if (const Punct* p = t.punct()) {
      put(p->ch);
    } else if (const Literal* l = t.literal()) {
      write(l->text);
    } else {
      const Group& g = *t.group();
      const bool delimited = has_delimiters(g.delimiter);
      if (delimited) put(kOpen[static_cast<int>(g.delimiter)]);
      stream(g.stream());
      if (delimited) put(kClose[static_cast<int>(g.delimiter)]);
    }
  }

 private:
  void room(std::size_t n) {
    if (used_ + n > out_.size()) out_.resize(std::max<std::size_t>({2 * out_.size(), used_ + n, 256}));
  }
  void put(char c) {
    room(1);
    out_[used_++] = c;
  }
  void write(std::string_view text) {
    room(text.size());
    text.copy(out_.data() + used_, text.size());
    used_ += text.size();
  }

  std::string out_;
  std::size_t used_ = 0;
};

}  // namespace

std::string to_compact_string(const TokenStream& stream) {
  Printer printer;
  printer.stream(stream);
  return std::move(printer).take();
}

std::string to_compact_string(const TokenTree& tree) {
  Printer printer;
  printer.tree(tree);
  return std::move(printer).take();
}

}  // namespace vantrel::tokens
