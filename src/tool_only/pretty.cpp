// The readable form of a token stream: Rust laid out the way people write it.
//
// Spacing follows the role a token plays in Rust rather than the spacing it
// was lexed with: paths, generic arguments, calls and postfix `?` are tight,
// binary operators are spaced, unary operators and closure bars hug their
// operand. Lines break only between statements, items, struct-expression
// fields and match arms, i.e. at the top level of a brace group.
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/print.hpp"
#include "tool_only/pretty.hpp"
#include "tool_only/strings.hpp"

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
  // For punctuation: whether its last character was alone in the stream, so
  // that it must not be printed against the next punctuation where the two
  // would read as one operator (`: :` is no `::`).
  bool alone = false;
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

// Splits a run of joint punctuation into operators; `alone` tells whether
// the run's last character was alone.
void push_operators(std::string_view run, bool alone, std::vector<Unit>& out) {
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
    out.back().alone = run.empty() && alone;
  }
}

// Would `a` printed against `b` begin an operator of two or more characters
// that reads otherwise than the two apart? `<<` and `>>` do not count: the
// parser splits them where generic arguments open or close.
bool glue(char a, char b) {
  if (a == b && (a == '<' || a == '>')) return false;
  for (std::string_view op : kOperators) {
    if (op[0] == a && op[1] == b) return true;
  }
  return false;
}

// The units of one nesting level; invisible groups are printed as their content.
void collect(const TokenStream& s, std::vector<Unit>& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const TokenTree& t = s[i];
    if (const Ident* id = t.ident()) {
      out.push_back(Unit{Kind::Word, to_string(id->text)});
    } else if (const Literal* l = t.literal()) {
      out.push_back(Unit{Kind::Literal, to_string(l->text)});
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
      push_operators(run, s[i].punct()->spacing == Spacing::Alone, out);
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

// One unit of a line as it is laid out: a word or operator, a delimited list
// that may break (the content of `(...)` or `[...]`, or generic arguments
// `<...>`), or a brace group, which always holds its own lines.
struct Node {
  enum class Type { Atom, List, Block };
  Type type = Type::Atom;
  bool space_before = false;
  std::string text;  // an atom's text
  Role role = Role::None;
  const Group* block = nullptr;
  std::string_view open, close;             // a list's delimiters
  std::vector<std::vector<Node>> elements;  // a list's elements, each with its comma
};

using Nodes = std::vector<Node>;

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// How much of a line some nodes take: up to the end, or up to and including
// the `{` of the first brace group that holds lines (`multiline`).
struct Width {
  std::size_t columns = 0;
  bool multiline = false;
};

void add_width(Width& w, const Nodes& nodes, std::size_t from, std::size_t to);

void add_width(Width& w, const Node& n) {
  if (w.multiline) return;
  w.columns += n.space_before ? 1 : 0;
  switch (n.type) {
    case Node::Type::Atom:
      w.columns += display_width(n.text);
      return;
    case Node::Type::Block:
      w.columns += n.block->stream().empty() ? 2 : 1;
      w.multiline = !n.block->stream().empty();
      return;
    case Node::Type::List:
      w.columns += n.open.size();
      for (const Nodes& element : n.elements) add_width(w, element, 0, element.size());
      if (!w.multiline) w.columns += n.close.size();
      return;
  }
}

void add_width(Width& w, const Nodes& nodes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && !w.multiline; ++i) add_width(w, nodes[i]);
}

Width width_of(const Nodes& nodes, std::size_t from, std::size_t to) {
  Width w;
  add_width(w, nodes, from, to);
  return w;
}

bool is_atom(const Node& n, std::string_view text) { return n.type == Node::Type::Atom && n.text == text; }

// The index of the first atom `text` in [from, to), or `to`.
std::size_t find_atom(const Nodes& nodes, std::size_t from, std::size_t to, std::string_view text) {
  for (std::size_t i = from; i < to; ++i) {
    if (is_atom(nodes[i], text)) return i;
  }
  return to;
}

// Prints the units of one level, then recurses into its groups.
class Pretty {
 public:
  explicit Pretty(std::size_t width) : width_(width) {}

  std::string take() && { return std::move(out_); }

  // The content of a brace group (or a whole stream): its statements,
  // items, fields and arms, each on lines of its own.
  void lines(const TokenStream& stream) {
    const Level level = prepare(stream, true);
    std::size_t first = 0;
    for (std::size_t i = 0; i < level.units.size(); ++i) {
      if (i + 1 < level.units.size() && !level.line_end[i]) continue;
      statement(build(level, first, i + 1, 0));
      newline();
      first = i + 1;
    }
  }

 private:
  // Generic arguments nested deeper than this in one another print as
  // operators, so that laying out the nodes recurses only so far.
  static constexpr std::size_t kMostNestedLists = 64;

  // The units of a level with their roles, whether a space goes before each,
  // at a brace level whether a line ends after it, and for each `<` opening
  // generic arguments the index of its `>` (else kNoClose).
  static constexpr std::size_t kNoClose = static_cast<std::size_t>(-1);
  struct Level {
    std::vector<Unit> units;
    std::vector<bool> space_before;
    std::vector<bool> line_end;
    std::vector<std::size_t> close;
  };

  static Level prepare(const TokenStream& stream, bool brace_level) {
    Level level;
    std::vector<Unit>& units = level.units;
    collect(stream, units);
    int generic_depth = 0;
    bool in_closure_parameters = false;
    bool in_where_clause = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Roles are assigned in order, since they depend on what came before.
      if (units[i].kind == Kind::Punct) assign_role(units, i, generic_depth, in_closure_parameters);
      const Unit& u = units[i];
      level.space_before.push_back(i > 0 && needs_space(units[i - 1], u));
      if (u.kind == Kind::Word && u.text == "where" && generic_depth == 0) in_where_clause = true;
      if (u.role == Role::Semi || is_delimited(&u, Delimiter::Brace)) in_where_clause = false;
      level.line_end.push_back(brace_level && i + 1 < units.size() &&
                               line_ends_after(units, i, generic_depth == 0 && !in_closure_parameters &&
                                                             !in_where_clause));
    }
    level.close.assign(units.size(), kNoClose);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i].kind != Kind::Punct) continue;
      if (units[i].role == Role::GenericOpen) open.push_back(i);
      if (units[i].role == Role::GenericClose && !open.empty()) {
        level.close[open.back()] = i;
        open.pop_back();
      }
    }
    return level;
  }

  // The nodes of units [from, to) of one level, inside `depth` generic
  // argument lists.
  static Nodes build(const Level& level, std::size_t from, std::size_t to, std::size_t depth) {
    Nodes nodes;
    nodes.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const Unit& u = level.units[i];
      Node n;
      const bool space_before = level.space_before[i];
      if (u.kind == Kind::Group && u.group->delimiter == Delimiter::Brace) {
        n.type = Node::Type::Block;
        n.block = u.group;
      } else if (u.kind == Kind::Group) {
        const bool paren = u.group->delimiter == Delimiter::Parenthesis;
        const Level inner = prepare(u.group->stream(), false);
        n = list(paren ? "(" : "[", paren ? ")" : "]", build(inner, 0, inner.units.size(), 0));
      } else if (u.role == Role::GenericOpen && level.close[i] < to && depth < kMostNestedLists) {
        const std::size_t close = level.close[i];
        n = list("<", ">", build(level, i + 1, close, depth + 1));
        i = close;
      } else {
        n.text = u.text;
        n.role = u.role;
      }
      n.space_before = space_before;
      nodes.push_back(std::move(n));
    }
    return nodes;
  }

  // A list node of `content`, divided into elements after each comma.
  static Node list(std::string_view open, std::string_view close, Nodes content) {
    Node n;
    n.type = Node::Type::List;
    n.open = open;
    n.close = close;
    const auto is_comma = [](const Node& c) { return c.type == Node::Type::Atom && c.role == Role::Comma; };
    std::size_t first = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
      if (!is_comma(content[i]) && i + 1 < content.size()) continue;
      if (first == 0 && i + 1 == content.size()) {
        n.elements.push_back(std::move(content));  // one element: no copy
        break;
      }
      n.elements.emplace_back(std::make_move_iterator(content.begin() + static_cast<std::ptrdiff_t>(first)),
                              std::make_move_iterator(content.begin() + static_cast<std::ptrdiff_t>(i + 1)));
      first = i + 1;
    }
    return n;
  }

  // One statement, item, field or arm at the start of a line.
  void statement(const Nodes& nodes) {
    // A `where` clause: one predicate a line, the body's `{` on a line of
    // its own.
    const std::size_t where = find_atom(nodes, 0, nodes.size(), "where");
    if (where < nodes.size() && where > 0) {
      std::size_t end = where + 1;
      while (end < nodes.size() && nodes[end].type != Node::Type::Block && !is_atom(nodes[end], ";")) ++end;
      header(nodes, 0, where, false);
      newline();
      write("where");
      ++indent_;
      for (std::size_t first = where + 1; first < end;) {
        std::size_t last = first;
        while (last < end && !is_atom(nodes[last], ",")) ++last;
        last = std::min(last + 1, end);
        newline();
        nodes_on_line(nodes, first, last, 0);
        first = last;
      }
      --indent_;
      if (end < nodes.size() && nodes[end].type == Node::Type::Block) newline();
      nodes_on_line(nodes, end, nodes.size(), 0);
      return;
    }
    header(nodes, 0, nodes.size(), true);
  }

  // Nodes [from, to) of a statement: an `impl` header too long for its line
  // goes on with `for Type` on the next line, indented, and `{` after it on
  // a line of its own; an assignment whose value does not fit after `=`
  // goes on with the value on the next line, indented.
  void header(const Nodes& nodes, std::size_t from, std::size_t to, bool body_follows) {
    const std::size_t body = to > from && nodes[to - 1].type == Node::Type::Block ? to - 1 : to;
    if (fits(width_of(nodes, from, to))) {
      nodes_on_line(nodes, from, to, 0);
      return;
    }
    const std::size_t impl = find_atom(nodes, from, body, "impl");
    const std::size_t for_type = find_atom(nodes, impl, body, "for");
    if (impl < body && for_type < body && nodes[for_type].space_before) {
      impl_header(nodes, from, impl, for_type, body);
      if (body_follows && body < to) {
        newline();
        nodes_on_line(nodes, body, to, 0);
      }
      return;
    }
    const std::size_t assign = find_atom(nodes, from, to, "=");
    if (assign < to && assign + 1 < to) {
      const Width value = width_of(nodes, assign + 1, to);
      const Width before = width_of(nodes, from, assign + 1);
      const bool fits_after = fits(Width{before.columns + value.columns, value.multiline});
      const bool fits_below = kIndentWidth * static_cast<std::size_t>(indent_ + 1) + value.columns <= width_;
      if (!fits_after && fits_below) {
        nodes_on_line(nodes, from, assign + 1, 0);
        ++indent_;
        newline();
        nodes_on_line(nodes, assign + 1, to, 0);
        --indent_;
        return;
      }
    }
    nodes_on_line(nodes, from, to, 0);
  }

  // An `impl` header [from, body) too long for one line, as formatted Rust
  // has it: broken before `for Type`; else after the generic parameters,
  // the trait and type on the next line; else with one generic parameter a
  // line, indented twice, and the rest after their `>`.
  void impl_header(const Nodes& nodes, std::size_t from, std::size_t impl, std::size_t for_type, std::size_t body) {
    const bool has_generics =
        impl + 1 < for_type && nodes[impl + 1].type == Node::Type::List && nodes[impl + 1].open == "<";
    const std::size_t generics_end = has_generics ? impl + 2 : impl + 1;
    const std::size_t below = kIndentWidth * static_cast<std::size_t>(indent_ + 1);
    const auto on_next_line = [&](std::size_t first, std::size_t last) {
      ++indent_;
      newline();
      nodes_on_line(nodes, first, last, 0);
      --indent_;
    };
    if (fits(width_of(nodes, from, for_type))) {
      nodes_on_line(nodes, from, for_type, 0);
      on_next_line(for_type, body);
    } else if (fits(width_of(nodes, from, generics_end)) &&
               below + width_of(nodes, generics_end, body).columns <= width_) {
      nodes_on_line(nodes, from, generics_end, 0);
      on_next_line(generics_end, body);
    } else if (has_generics) {
      const Node& generics = nodes[impl + 1];
      nodes_on_line(nodes, from, impl + 1, 0);
      write(generics.open);
      indent_ += 2;
      for (const Nodes& e : generics.elements) {
        newline();
        nodes_on_line(e, 0, e.size(), 0);
      }
      --indent_;
      newline();
      write(generics.close);
      nodes_on_line(nodes, generics_end, body, 0);
      --indent_;
    } else {
      nodes_on_line(nodes, from, body, 0);
    }
  }

  bool fits(Width w, std::size_t tail = 0) const {
    const std::size_t start = at_line_start_ ? kIndentWidth * static_cast<std::size_t>(indent_) : column_;
    return start + w.columns + (w.multiline ? 0 : tail) <= width_;
  }

  // Prints nodes [from, to) from where the line stands; `trailing` columns
  // must still follow them on the same line.
  void nodes_on_line(const Nodes& nodes, std::size_t from, std::size_t to, std::size_t trailing) {
    for (std::size_t i = from; i < to; ++i) {
      const Node& n = nodes[i];
      if (n.space_before && !at_line_start_) write(" ");
      switch (n.type) {
        case Node::Type::Atom:
          write(n.text);
          break;
        case Node::Type::Block:
          block(*n.block);
          break;
        case Node::Type::List: {
          // What stays on this line after the list: the atoms up to the
          // next node that can end the line there.
          std::size_t j = i + 1;
          Width tail;
          while (j < to && nodes[j].type == Node::Type::Atom) add_width(tail, nodes[j++]);
          if (j == to) {
            tail.columns += trailing;
          } else {
            tail.columns += (nodes[j].space_before ? 1 : 0) +
                            (nodes[j].type == Node::Type::List ? nodes[j].open.size() : 1);
          }
          list_on_line(n, tail.columns);
          break;
        }
      }
    }
  }

  // The index of the node of an element that an overflowing layout breaks:
  // its last (before a trailing comma), when that is a brace group, a `[`
  // list, or a list or block ending a closure; else the element's size.
  static std::size_t overflow_node(const Nodes& element) {
    std::size_t last = element.size();
    if (last > 0 && is_atom(element[last - 1], ",")) --last;
    if (last == 0) return element.size();
    const Node& n = element[last - 1];
    const bool closure = element[0].role == Role::ClosureOpen || element[0].role == Role::ClosureEmpty ||
                         is_atom(element[0], "move");
    if (n.type == Node::Type::Block || (n.type == Node::Type::List && (n.open == "[" || closure))) return last - 1;
    return element.size();
  }

  // A list on the current line: flat when it fits; else with its last
  // element overflowing (`f(a, |x| {`, `g(&[`) when what comes before that
  // element's last list or block fits; else one element a line, indented.
  void list_on_line(const Node& n, std::size_t tail) {
    Width whole;
    add_width(whole, n);
    whole.columns -= n.space_before ? 1 : 0;
    // Generic arguments of one type never overflow.
    const bool single_generic = n.open == "<" && n.elements.size() <= 1;
    if (n.elements.empty() || fits(whole, tail)) {
      write(n.open);
      for (std::size_t k = 0; k < n.elements.size(); ++k) {
        const Nodes& e = n.elements[k];
        nodes_on_line(e, 0, e.size(), k + 1 == n.elements.size() ? n.close.size() + tail : 0);
      }
      write(n.close);
      return;
    }
    const Nodes& last = n.elements.back();
    const std::size_t overflow = single_generic ? last.size() : overflow_node(last);
    if (overflow < last.size()) {
      Width prefix;
      prefix.columns = n.open.size();
      for (std::size_t k = 0; k + 1 < n.elements.size(); ++k) add_width(prefix, n.elements[k], 0, n.elements[k].size());
      add_width(prefix, last, 0, overflow);
      const Node& broken = last[overflow];
      prefix.columns += (broken.space_before ? 1 : 0) + (broken.type == Node::Type::List ? broken.open.size() : 1);
      if (!prefix.multiline && fits(prefix)) {
        write(n.open);
        for (std::size_t k = 0; k + 1 < n.elements.size(); ++k) {
          nodes_on_line(n.elements[k], 0, n.elements[k].size(), 0);
        }
        nodes_on_line(last, 0, last.size(), n.close.size() + tail);
        write(n.close);
        return;
      }
    }
    write(n.open);
    ++indent_;
    for (const Nodes& e : n.elements) {
      newline();
      nodes_on_line(e, 0, e.size(), 0);
    }
    --indent_;
    newline();
    write(n.close);
  }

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
    push_operators(rest, units[i].alone, tail);
    units[i].alone = false;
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
      if (prev.alone && glue(prev.text.back(), cur.text.front())) return true;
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

  void block(const Group& g) {
    write("{");
    if (!g.stream().empty()) {
      ++indent_;
      newline();
      lines(g.stream());
      --indent_;
      newline();
    }
    write("}");
  }

  void write(std::string_view text) {
    if (at_line_start_) {
      out_.append(kIndentWidth * static_cast<std::size_t>(indent_), ' ');
      column_ = kIndentWidth * static_cast<std::size_t>(indent_);
      at_line_start_ = false;
    }
    out_.append(text);
    column_ += display_width(text);
  }

  void newline() {
    if (at_line_start_) return;
    out_.push_back('\n');
    at_line_start_ = true;
    column_ = 0;
  }

  std::size_t width_;
  std::string out_;
  int indent_ = 0;
  std::size_t column_ = 0;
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

std::string to_pretty_string(const TokenStream& stream, std::size_t width) {
  Pretty printer(width);
  printer.lines(stream);
  std::string out = std::move(printer).take();
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

std::string to_pretty_string(const TokenStream& stream) { return to_pretty_string(stream, kPrettyLineWidth); }

bool same_tokens_ignoring_spacing(const TokenStream& a, const TokenStream& b) {
  return same_tokens(without_spacing(a), without_spacing(b));
}

}  // namespace vantrel::tokens
