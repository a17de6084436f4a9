#include "tokens/print.hpp"

namespace vantrel::tokens {
namespace {

// The opening and closing characters of a delimiter; none for an invisible group.
std::string_view opener(Delimiter d) {
  static constexpr std::string_view kOpen[] = {"(", "{", "[", ""};
  return kOpen[static_cast<int>(d)];
}
std::string_view closer(Delimiter d) {
  static constexpr std::string_view kClose[] = {")", "}", "]", ""};
  return kClose[static_cast<int>(d)];
}

bool is_joint(const TokenTree& t) {
  const Punct* p = t.punct();
  return p != nullptr && p->spacing == Spacing::Joint;
}

// Writes token trees so that lexing the text gives them back. Between two
// tokens there is a space unless the first is joint punctuation.
class Printer {
 public:
  std::string take() && { return std::move(out_); }

  void stream(const TokenStream& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i > 0) separate(s[i - 1], s[i]);
      tree(s[i]);
    }
  }

  void tree(const TokenTree& t) {
    if (const Ident* i = t.ident()) {
      write(i->text);
    } else if (const Punct* p = t.punct()) {
      write(std::string_view(&p->ch, 1));
    } else if (const Literal* l = t.literal()) {
      write(l->text);
    } else {
      group(*t.group());
    }
  }

 private:
  void group(const Group& g) {
    write(opener(g.delimiter));
    stream(g.stream());
    write(closer(g.delimiter));
  }

  void separate(const TokenTree& prev, const TokenTree& cur) {
    // A lifetime: `'` then its name, whatever spacing the `'` was given.
    if (prev.is_punct('\'') && cur.ident() != nullptr) return;
    if (is_joint(prev)) {
      // `/` directly before `/` or `*` would start a comment.
      const bool comment = prev.is_punct('/') && (cur.is_punct('/') || cur.is_punct('*'));
      if (!comment) return;
    }
    out_.push_back(' ');
  }

  void write(std::string_view text) { out_.append(text); }

  std::string out_;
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
