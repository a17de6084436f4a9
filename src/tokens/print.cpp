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

// Writes token trees so that lexing the text gives them back.
class Printer {
 public:
  TextBuffer take() && { return std::move(out_); }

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
        char* to = out_.room(2);
        if (space) *to++ = ' ';
        *to = p.ch;
        out_.wrote(space ? 2 : 1);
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
    if (const Text* text = g.stream().compact_text()) {
      write(*text, false);
    } else {
      stream(g.stream());
    }
    if (delimited) put(kClose[static_cast<int>(g.delimiter)]);
  }
  void put(char c) { out_.push_back(c); }
  void write(std::string_view text, bool space) {
    char* to = out_.room(text.size() + 1);
    if (space) *to++ = ' ';
    std::memcpy(to, text.data(), text.size());
    out_.wrote((space ? 1 : 0) + text.size());
  }

  void write(const Text& text, bool space) {
    char* to = out_.room((text.size() > Text::kCopyBlock ? text.size() : Text::kCopyBlock) + 1);
    if (space) *to++ = ' ';
    out_.wrote((space ? 1 : 0) + text.copy_to(to));
  }

  TextBuffer out_;
};

}  // namespace

TextBuffer print_compact(const TokenStream& stream) {
  Printer printer;
  printer.stream(stream);
  return std::move(printer).take();
}

TextBuffer print_compact(const TokenTree& tree) {
  Printer printer;
  printer.tree(tree);
  return std::move(printer).take();
}

}  // namespace vantrel::tokens
