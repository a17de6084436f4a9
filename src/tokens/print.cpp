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

bool is_alone(const TokenTree& t, char c) {
  const Punct* p = t.punct();
  return p != nullptr && p->ch == c && p->spacing == Spacing::Alone;
}
bool is_joint(const TokenTree& t) {
  const Punct* p = t.punct();
  return p != nullptr && p->spacing == Spacing::Joint;
}

// Writes token trees so that lexing the text gives them back. Between two
// tokens there is a space unless the first is joint punctuation; the pretty
// form also breaks lines and drops spaces where no token can fuse.
class Printer {
 public:
  explicit Printer(bool pretty) : pretty_(pretty) {}

  std::string take() && { return std::move(out_); }

  void stream(const TokenStream& s, bool brace_level) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const TokenTree& t = s[i];
      const TokenTree* next = i + 1 < s.size() ? &s[i + 1] : nullptr;
      if (i > 0) separate(s[i - 1], t, i >= 2 ? &s[i - 2] : nullptr);
      tree(t);
      if (pretty_ && brace_level && next != nullptr && line_ends_after(s, i)) newline();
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
    const TokenStream& content = g.stream();
    if (g.delimiter == Delimiter::None) {
      stream(content, false);
      return;
    }
    write(opener(g.delimiter));
    if (pretty_ && g.delimiter == Delimiter::Brace && !content.empty()) {
      ++indent_;
      newline();
      stream(content, true);
      --indent_;
      newline();
    } else {
      stream(content, false);
    }
    write(closer(g.delimiter));
  }

  // In the pretty form a line ends after `;` and `,`, after a brace group
  // (unless punctuation or `else` continues the expression) and after an
  // attribute.
  static bool line_ends_after(const TokenStream& s, std::size_t i) {
    const TokenTree& t = s[i];
    const TokenTree& next = s[i + 1];
    if (is_alone(t, ';') || is_alone(t, ',')) return true;
    if (t.is_group(Delimiter::Brace)) {
      if (next.is_ident("else")) return false;
      const Punct* p = next.punct();
      return p == nullptr || (p->ch != ',' && p->ch != ';' && p->ch != '.' && p->ch != '?');
    }
    if (t.is_group(Delimiter::Bracket) && i >= 1) {
      if (is_alone(s[i - 1], '#')) return true;
      if (i >= 2 && s[i - 1].is_punct('!') && s[i - 2].is_punct('#')) return true;
    }
    return false;
  }

  void separate(const TokenTree& prev, const TokenTree& cur, const TokenTree* before_prev) {
    if (at_line_start_) return;
    // A lifetime: `'` then its name, whatever spacing the `'` was given.
    if (prev.is_punct('\'') && cur.ident() != nullptr) return;
    if (is_joint(prev)) {
      // `/` directly before `/` or `*` would start a comment.
      const bool comment = prev.is_punct('/') && (cur.is_punct('/') || cur.is_punct('*'));
      if (!comment) return;
    }
    if (pretty_ && adjacent_in_pretty(prev, cur, before_prev)) return;
    out_.push_back(' ');
  }

  // Places where the pretty form writes two tokens together because the
  // lexer reads them back the same way.
  static bool adjacent_in_pretty(const TokenTree& prev, const TokenTree& cur, const TokenTree* before_prev) {
    const bool prev_word = prev.ident() != nullptr || prev.group() != nullptr;
    if ((cur.is_punct(',') || cur.is_punct(';')) && (prev_word || prev.literal() != nullptr)) return true;
    // `foo(...)`, `a[i]`, `foo!`, `foo!(...)`, `#[...]`.
    if (prev.ident() != nullptr && (cur.is_group(Delimiter::Parenthesis) || cur.is_group(Delimiter::Bracket))) {
      return true;
    }
    if (prev.ident() != nullptr && is_alone(cur, '!')) return true;
    if ((is_alone(prev, '!') || is_alone(prev, '#')) &&
        (cur.is_group(Delimiter::Parenthesis) || cur.is_group(Delimiter::Bracket) ||
         cur.is_group(Delimiter::Brace))) {
      return true;
    }
    // Paths and ascriptions: `a::b`, `a: T`.
    if (prev.ident() != nullptr && cur.is_punct(':')) return true;
    if (is_alone(prev, ':') && before_prev != nullptr && before_prev->is_punct(':') && is_joint(*before_prev) &&
        cur.ident() != nullptr) {
      return true;
    }
    // Fields and methods: `a.b`, `f().b`.
    if (prev_word && is_alone(cur, '.')) return true;
    if (is_alone(prev, '.') && (cur.ident() != nullptr || cur.literal() != nullptr)) return true;
    return false;
  }

  void write(std::string_view text) {
    if (at_line_start_) {
      out_.append(2 * static_cast<std::size_t>(indent_), ' ');
      at_line_start_ = false;
    }
    out_.append(text);
  }

  void newline() {
    if (at_line_start_) return;
    out_.push_back('\n');
    at_line_start_ = true;
  }

  bool pretty_;
  std::string out_;
  int indent_ = 0;
  bool at_line_start_ = false;
};

}  // namespace

std::string to_compact_string(const TokenStream& stream) {
  Printer printer(false);
  printer.stream(stream, false);
  return std::move(printer).take();
}

std::string to_compact_string(const TokenTree& tree) {
  Printer printer(false);
  printer.tree(tree);
  return std::move(printer).take();
}

std::string to_pretty_string(const TokenStream& stream) {
  Printer printer(true);
  printer.stream(stream, true);
  std::string out = std::move(printer).take();
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

}  // namespace vantrel::tokens
