// The readable form of a token stream: Rust laid out the way people write it.
//
// Spacing follows the role a token plays in Rust rather than the spacing it
// was lexed with: paths, generic arguments, calls and postfix `?` are tight,
// binary operators are spaced, unary operators and closure bars hug their
// operand. Lines break only between statements, items, struct-expression
// fields and match arms, i.e. at the top level of a brace group.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/print.hpp"

namespace vantrel::tokens {
namespace {

constexpr std::size_t kIndentWidth = 4;

// What a printing unit is: a word, a lifetime, a literal, a delimited group,
// or one operator made of joint punctuation characters.
enum class Kind { Word, Lifetime, Literal, Group, Punct };

// The role of an operator where it stands.
enum class Role {
  None,          // not an operator
  GenericOpen,   // `<` of generic arguments or a qualified path
  GenericClose,  // its `>`
  Prefix,        // unary `&` `*` `-` `!`, `?Sized`, `#` of an attribute, `$`
  Postfix,       // the `?` operator
  MacroBang,     // `!` of a macro call
  ClosureOpen,   // `|` opening closure parameters
  ClosureClose,  // `|` closing them
  ClosureEmpty,  // `||` of a closure without parameters
  Path,          // `::`
  Dot,           // `.` of a field or method
  Range,         // `..`, `..=`, `...`
  Colon,         // `:` of a type ascription, bound or field
  Comma,
  Semi,
  Binary,  // anything else: spaced on both sides
};

struct Unit {
  Kind kind;
  std::string text;  // the word, literal or operator; a lifetime with its `'`
  const Group* group = nullptr;
  Role role = Role::None;
};

// Operators of more than one character, longest first.
constexpr std::array<std::string_view, 24> kOperators = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", "..",
};

// Keywords after which an operator starts an operand and before which a
// group, path or `<` is spaced off (`match (a, b)`, `as *const T`, `if !x`).
bool is_spaced_keyword(std::string_view w) {
  static constexpr std::array<std::string_view, 24> kKeywords = {
      "as",  "box",  "break", "const", "continue", "dyn",    "else",   "for",
      "if",  "impl", "in",    "let",   "loop",     "match",  "move",   "mut",
      "ref", "return", "static", "unsafe", "where", "while", "yield", "type",
  };
  for (std::string_view k : kKeywords) {
    if (k == w) return true;
  }
  return false;
}

bool starts_with(std::string_view s, char c) { return !s.empty() && s.front() == c; }
bool ends_with(std::string_view s, char c) { return !s.empty() && s.back() == c; }

// Splits a run of joint punctuation into operators.
void push_operators(std::string_view run, std::vector<Unit>& out) {
  while (!run.empty()) {
    std::size_t length = 1;
    for (std::string_view op : kOperators) {
      if (run.substr(0, op.size()) == op) {
        length = op.size();
        break;
      }
    }
    out.push_back(Unit{Kind::Punct, std::string(run.substr(0, length))});
    run.remove_prefix(length);
  }
}

// The units of one nesting level; invisible groups are printed as their content.
void collect(const TokenStream& s, std::vector<Unit>& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const TokenTree& t = s[i];
    if (const Ident* id = t.ident()) {
      out.push_back(Unit{Kind::Word, id->text});
    } else if (const Literal* l = t.literal()) {
      out.push_back(Unit{Kind::Literal, l->text});
    } else if (const Group* g = t.group()) {
      if (g->delimiter == Delimiter::None) {
        collect(g->stream(), out);
      } else {
        out.push_back(Unit{Kind::Group, "", g});
      }
    } else if (t.is_punct('\'') && i + 1 < s.size() && s[i + 1].ident() != nullptr) {
      out.push_back(Unit{Kind::Lifetime, "'" + s[i + 1].ident()->text});
      ++i;
    } else {
      // A run of joint punctuation, which a lifetime's `'` never continues.
      std::string run(1, t.punct()->ch);
      while (s[i].punct()->spacing == Spacing::Joint && i + 1 < s.size() &&
             s[i + 1].punct() != nullptr &&
             !(s[i + 1].is_punct('\'') && i + 2 < s.size() && s[i + 2].ident() != nullptr)) {
        ++i;
        run.push_back(s[i].punct()->ch);
      }
      push_operators(run, out);
    }
  }
}

bool is_punct(const Unit* u, std::string_view text) {
  return u != nullptr && u->kind == Kind::Punct && u->text == text;
}
bool is_role(const Unit* u, Role r) { return u != nullptr && u->kind == Kind::Punct && u->role == r; }
bool is_delimited(const Unit* u, Delimiter d) {
  return u != nullptr && u->kind == Kind::Group && u->group->delimiter == d;
}
bool is_word_like(const Unit* u) {
  return u != nullptr && (u->kind == Kind::Word || u->kind == Kind::Lifetime || u->kind == Kind::Literal);
}

// Prints the units of one level, then recurses into its groups.
class Pretty {
 public:
  std::string take() && { return std::move(out_); }

  void level(const TokenStream& stream, bool brace_level) {
    std::vector<Unit> units;
    collect(stream, units);
    int generic_depth = 0;
    bool in_closure_parameters = false;
    bool in_where_clause = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Roles are assigned in order, since they depend on what came before.
      if (units[i].kind == Kind::Punct) assign_role(units, i, generic_depth, in_closure_parameters);
      const Unit* prev = i > 0 ? &units[i - 1] : nullptr;
      const Unit& u = units[i];
      if (prev != nullptr && !at_line_start_ && needs_space(*prev, u)) {
        out_.push_back(' ');
      }
      if (u.kind == Kind::Group) {
        group(*u.group);
      } else {
        write(u.text);
      }
      if (u.kind == Kind::Word && u.text == "where" && generic_depth == 0) in_where_clause = true;
      if (u.role == Role::Semi || is_delimited(&u, Delimiter::Brace)) in_where_clause = false;
      if (brace_level && i + 1 < units.size() &&
          line_ends_after(units, i, generic_depth == 0 && !in_closure_parameters && !in_where_clause)) {
        newline();
      }
    }
  }

 private:
  // Decides what the operator at `i` is, splitting `<<`, `>>`, `>=` and
  // `>>=` where their first character opens or closes generic arguments.
  static void assign_role(std::vector<Unit>& units, std::size_t i, int& generic_depth, bool& in_closure) {
    if ((units[i].text == "<" || units[i].text == "<<") && opens_generics(units, i)) {
      split_first(units, i);
      units[i].role = Role::GenericOpen;
      ++generic_depth;
      return;
    }
    if (generic_depth > 0 && starts_with(units[i].text, '>')) {
      split_first(units, i);
      units[i].role = Role::GenericClose;
      --generic_depth;
      return;
    }
    const Unit* prev = i > 0 ? &units[i - 1] : nullptr;
    const std::string& op = units[i].text;
    const bool operand_next = starts_operand(prev);
    Role role = Role::Binary;
    if (op == "::") {
      role = Role::Path;
    } else if (op == ".") {
      role = Role::Dot;
    } else if (op == ".." || op == "..=" || op == "...") {
      role = Role::Range;
    } else if (op == ":") {
      role = Role::Colon;
    } else if (op == ",") {
      role = Role::Comma;
    } else if (op == ";") {
      role = Role::Semi;
    } else if (op == "?") {
      role = operand_next ? Role::Prefix : Role::Postfix;
    } else if (op == "!") {
      role = prev != nullptr && prev->kind == Kind::Word && !is_spaced_keyword(prev->text) ? Role::MacroBang
                                                                                            : Role::Prefix;
    } else if (op == "|") {
      if (in_closure) {
        role = Role::ClosureClose;
        in_closure = false;
      } else if (operand_next) {
        role = Role::ClosureOpen;
        in_closure = true;
      }
    } else if (op == "||") {
      if (operand_next) role = Role::ClosureEmpty;
    } else if (op == "#" || op == "$" || op == "~") {
      role = Role::Prefix;
    } else if (op == "&" || op == "&&" || op == "*" || op == "-") {
      if (operand_next) role = Role::Prefix;
    }
    units[i].role = role;
  }

  // Leaves the first character of the operator at `i` as a unit of its own.
  static void split_first(std::vector<Unit>& units, std::size_t i) {
    if (units[i].text.size() == 1) return;
    std::string rest = units[i].text.substr(1);
    units[i].text.resize(1);
    std::vector<Unit> tail;
    push_operators(rest, tail);
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail.begin(), tail.end());
  }

  // Whether an operand starts after `prev`, so that `&`, `*`, `-`, `|` are
  // unary or closure bars rather than binary operators.
  static bool starts_operand(const Unit* prev) {
    if (prev == nullptr) return true;
    switch (prev->kind) {
      case Kind::Word:
        return is_spaced_keyword(prev->text);
      case Kind::Lifetime:
      case Kind::Literal:
        return false;
      case Kind::Group:
        return prev->group->delimiter == Delimiter::Brace;
      case Kind::Punct:
        return prev->role != Role::GenericClose && prev->role != Role::Postfix && prev->role != Role::ClosureClose &&
               prev->role != Role::ClosureEmpty;
    }
    return true;
  }

  // A `<` opens generic arguments when it does not follow a value and a
  // matching `>` closes it with only tokens of types and bounds between.
  static bool opens_generics(const std::vector<Unit>& units, std::size_t i) {
    if (i > 0) {
      const Unit& prev = units[i - 1];
      if (prev.kind == Kind::Literal || is_delimited(&prev, Delimiter::Parenthesis) ||
          is_delimited(&prev, Delimiter::Bracket)) {
        return false;
      }
    }
    int depth = units[i].text == "<<" ? 2 : 1;
    for (std::size_t j = i + 1; j < units.size(); ++j) {
      const Unit& u = units[j];
      if (u.kind == Kind::Group) {
        if (u.group->delimiter == Delimiter::Brace) return false;
        continue;
      }
      if (u.kind != Kind::Punct) continue;
      const std::string& op = u.text;
      if (op == "<") {
        ++depth;
      } else if (op == "<<") {
        depth += 2;
      } else if (starts_with(op, '>')) {
        depth -= op == ">>" || op == ">>=" ? 2 : 1;
        if (depth <= 0) return true;
      } else if (op == "&" || op == "&&") {
        // A reference type never follows a type; `a < b && c > d` is a comparison.
        const Unit& before = units[j - 1];
        if (is_word_like(&before) || before.kind == Kind::Group) return false;
      } else if (op != "::" && op != "," && op != ":" && op != "+" && op != "=" && op != "*" && op != "?" &&
                 op != "!" && op != "-" && op != "->" && op != "'") {
        return false;
      }
    }
    return false;
  }

  // Whether a space goes between two units on one line.
  static bool needs_space(const Unit& prev, const Unit& cur) {
    // Spaces that keep tokens apart when the text is lexed again.
    if (is_word_like(&prev) && is_word_like(&cur)) return true;
    if (prev.kind == Kind::Word && cur.kind == Kind::Punct && starts_with(cur.text, '#')) return true;
    if (prev.kind == Kind::Lifetime && cur.kind == Kind::Punct && starts_with(cur.text, '\'')) return true;
    if (prev.kind == Kind::Punct && cur.kind == Kind::Punct) {
      if (ends_with(prev.text, '/') && (starts_with(cur.text, '/') || starts_with(cur.text, '*'))) return true;
      if (ends_with(prev.text, '.') && starts_with(cur.text, '.')) return true;
    }
    if (prev.kind == Kind::Literal && cur.kind == Kind::Punct && starts_with(cur.text, '.')) {
      // `1.` would start a float and `1 .0` a tuple index of it; only a
      // plain integer can meet a range, and only a string or character a dot.
      const bool numeric = prev.text[0] >= '0' && prev.text[0] <= '9';
      if (!numeric) return false;
      const bool integer = prev.text.find('.') == std::string::npos;
      return !(integer && cur.role == Role::Range);
    }

    // What the previous unit holds tight.
    if (prev.kind == Kind::Punct) {
      switch (prev.role) {
        case Role::Path:
        case Role::Dot:
        case Role::Prefix:
        case Role::GenericOpen:
        case Role::ClosureOpen:
          return false;
        case Role::MacroBang:
          return is_delimited(&cur, Delimiter::Brace);
        case Role::Range:
          return !(is_word_like(&cur) || is_delimited(&cur, Delimiter::Parenthesis) ||
                   is_delimited(&cur, Delimiter::Bracket) || is_role(&cur, Role::Prefix) ||
                   is_role(&cur, Role::Path));
        default:
          break;
      }
    }

    // What the current unit holds tight to what precedes it.
    if (cur.kind == Kind::Punct) {
      switch (cur.role) {
        case Role::Comma:
        case Role::Semi:
        case Role::Postfix:
        case Role::Colon:
        case Role::Dot:
        case Role::GenericClose:
        case Role::ClosureClose:
        case Role::MacroBang:
          return false;
        case Role::Path:
          return !(prev.kind == Kind::Group || is_role(&prev, Role::GenericClose) ||
                   (prev.kind == Kind::Word && !is_spaced_keyword(prev.text)) || prev.kind == Kind::Lifetime);
        case Role::GenericOpen:
          return !(prev.kind == Kind::Word &&
                   (prev.text == "impl" || prev.text == "for" || !is_spaced_keyword(prev.text)));
        case Role::Range:
          return !(is_word_like(&prev) || prev.kind == Kind::Group || is_role(&prev, Role::GenericClose) ||
                   is_role(&prev, Role::Postfix));
        default:
          return true;
      }
    }
    if (cur.kind == Kind::Group && cur.group->delimiter != Delimiter::Brace) {
      if (prev.kind == Kind::Word) return is_spaced_keyword(prev.text);
      if (is_delimited(&prev, Delimiter::Parenthesis) || is_delimited(&prev, Delimiter::Bracket)) return false;
      if (is_role(&prev, Role::GenericClose)) return cur.group->delimiter != Delimiter::Parenthesis;
      return !(is_role(&prev, Role::Postfix));
    }
    return true;
  }

  // Where a line ends at the top level of a brace group: after `;`, after
  // `,` when `may_break_at_comma`, after an attribute, and after a brace
  // group that ends a statement, item or match arm.
  static bool line_ends_after(const std::vector<Unit>& units, std::size_t i, bool may_break_at_comma) {
    const Unit& u = units[i];
    const Unit& next = units[i + 1];
    if (u.role == Role::Semi) return true;
    if (u.role == Role::Comma) return may_break_at_comma;
    if (is_delimited(&u, Delimiter::Brace)) {
      if (next.kind == Kind::Word) return next.text != "else" && next.text != "as";
      if (next.kind == Kind::Punct) return next.text == "#";
      return true;
    }
    if (is_delimited(&u, Delimiter::Bracket) && i >= 1) {
      if (is_punct(&units[i - 1], "#")) return true;
      if (i >= 2 && is_punct(&units[i - 1], "!") && is_punct(&units[i - 2], "#")) return true;
    }
    return false;
  }

  void group(const Group& g) {
    const TokenStream& content = g.stream();
    switch (g.delimiter) {
      case Delimiter::Parenthesis:
        write("(");
        level(content, false);
        write(")");
        return;
      case Delimiter::Bracket:
        write("[");
        level(content, false);
        write("]");
        return;
      case Delimiter::Brace:
        write("{");
        if (!content.empty()) {
          ++indent_;
          newline();
          level(content, true);
          --indent_;
          newline();
        }
        write("}");
        return;
      case Delimiter::None:
        level(content, false);
        return;
    }
  }

  void write(std::string_view text) {
    if (at_line_start_) {
      out_.append(kIndentWidth * static_cast<std::size_t>(indent_), ' ');
      at_line_start_ = false;
    }
    out_.append(text);
  }

  void newline() {
    if (at_line_start_) return;
    out_.push_back('\n');
    at_line_start_ = true;
  }

  std::string out_;
  int indent_ = 0;
  bool at_line_start_ = true;
};

TokenStream without_spacing(const TokenStream& s) {
  TokenStream out;
  out.reserve(s.size());
  for (const TokenTree& t : s) {
    if (const Punct* p = t.punct()) {
      out.push(make_punct(p->ch, Spacing::Alone, p->span));
    } else if (const Group* g = t.group()) {
      out.push(Group(g->delimiter, without_spacing(g->stream()), g->span));
    } else {
      out.push(t);
    }
  }
  return out;
}

}  // namespace

std::string to_pretty_string(const TokenStream& stream) {
  Pretty printer;
  printer.level(stream, true);
  std::string out = std::move(printer).take();
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

bool same_tokens_ignoring_spacing(const TokenStream& a, const TokenStream& b) {
  return same_tokens(without_spacing(a), without_spacing(b));
}

}  // namespace vantrel::tokens
