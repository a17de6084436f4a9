#include "tokens/print.hpp"

#include <cstdint>
#include <cstring>

namespace vantrel::tokens {
namespace {

// The opening and closing characters of a delimiter; none for an invisible group.
constexpr char kOpen[] = {'(', '{', '[', 0};
constexpr char kClose[] = {')', '}', ']', 0};

bool has_delimiters(Delimiter d) { return d != Delimiter::None; }

// Between two tokens there is a space unless the first is joint punctuation
// (and `/` joined to `/` or `*`, which would start a comment, still gets one)
// or the pair is a lifetime: `'` then its name, whatever spacing the `'` was
// given. What the previous token asks of the next one:
enum class After : std::uint8_t {
  Nothing,  // the start of a stream
  Space,    // any token, then a space
  Joint,    // joint punctuation: nothing between
  Slash,    // a joint `/`: a space only before `/` or `*`
  Quote,    // an alone `'`: nothing before an identifier, else a space
};

After after_punct(const Punct& p) {
  if (p.spacing == Spacing::Joint) return p.ch == '/' ? After::Slash : After::Joint;
  return p.ch == '\'' ? After::Quote : After::Space;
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
    After after = After::Nothing;
    for (const TokenTree& t : s) {
      const TokenTree::Kind kind = t.kind();
      bool space = false;
      switch (after) {
        case After::Nothing:
        case After::Joint:
          break;
        case After::Space:
          space = true;
          break;
        case After::Slash: {
          const Punct* p = t.punct();
          space = p != nullptr && (p->ch == '/' || p->ch == '*');
          break;
        }
        case After::Quote:
          space = kind != TokenTree::Kind::Ident;
          break;
      }
      if (kind == TokenTree::Kind::Punct) {
        const Punct& p = *t.punct();
        room(2);
        if (space) out_[used_++] = ' ';
        out_[used_++] = p.ch;
        after = after_punct(p);
        continue;
      }
      if (kind == TokenTree::Kind::Group) {
        if (space) put(' ');
        group(*t.group());
      } else {
        const Text& text = kind == TokenTree::Kind::Ident ? t.ident()->text : t.literal()->text;
        write(text, space);
      }
      after = After::Space;
    }
  }

  void tree(const TokenTree& t) {
    if (const Group* g = t.group()) {
      group(*g);
    } else if (const Punct* p = t.punct()) {
      put(p->ch);
    } else {
      write(t.ident() != nullptr ? t.ident()->text.view() : t.literal()->text.view(), false);
    }
  }

 private:
  void group(const Group& g) {
    const bool delimited = has_delimiters(g.delimiter);
    if (delimited) put(kOpen[static_cast<int>(g.delimiter)]);
    if (const std::string* text = g.stream().compact_text()) {
      write(std::string_view(*text), false);
    } else {
      stream(g.stream());
    }
    if (delimited) put(kClose[static_cast<int>(g.delimiter)]);
  }
  void room(std::size_t n) {
    if (used_ + n > out_.size()) grow(n);
  }
  void grow(std::size_t n) {
    std::size_t size = 2 * out_.size();
    if (size < used_ + n) size = used_ + n;
    out_.resize(size < 1024 ? 1024 : size);
  }
  void put(char c) {
    room(1);
    out_[used_++] = c;
  }
  void write(std::string_view text, bool space) {
    room(text.size() + 1);
    char* to = out_.data() + used_;
    if (space) *to++ = ' ';
    std::memcpy(to, text.data(), text.size());
    used_ = static_cast<std::size_t>(to - out_.data()) + text.size();
  }

  void write(const Text& text, bool space) {
    room((text.size() > Text::kCopyBlock ? text.size() : Text::kCopyBlock) + 1);
    char* to = out_.data() + used_;
    if (space) *to++ = ' ';
    used_ = static_cast<std::size_t>(to - out_.data()) + text.copy_to(to);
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
