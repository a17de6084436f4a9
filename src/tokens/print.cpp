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
    const TokenTree* prev = nullptr;
    for (const TokenTree& t : s) {
      if (prev != nullptr && needs_space(*prev, t)) put(' ');
      tree(t);
      prev = &t;
    }
  }

  void tree(const TokenTree& t) {
    switch (t.value.index()) {
      case 0:
        write(std::get<Ident>(t.value).text);
        break;
      case 1:
        put(std::get<Punct>(t.value).ch);
        break;
      case 2:
        write(std::get<Literal>(t.value).text);
        break;
      default: {
        const Group& g = std::get<Group>(t.value);
        const bool delimited = has_delimiters(g.delimiter);
        if (delimited) put(kOpen[static_cast<int>(g.delimiter)]);
        stream(g.stream());
        if (delimited) put(kClose[static_cast<int>(g.delimiter)]);
        break;
      }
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
