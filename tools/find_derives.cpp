#include "find_derives.hpp"

#include "syntax/attributes.hpp"

#include <cstddef>
#include <optional>

namespace vantrel::tools {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenStream;
using tokens::TokenTree;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_outer_attribute(const TokenStream& s, std::size_t i) {
  return i + 1 < s.size() && s[i].is_punct('#') && s[i + 1].is_group(Delimiter::Bracket);
}

bool is_inner_attribute(const TokenStream& s, std::size_t i) {
  return i + 2 < s.size() && s[i].is_punct('#') && s[i + 1].is_punct('!') &&
         s[i + 2].is_group(Delimiter::Bracket);
}

bool is_derive_attribute(const TokenStream& s, std::size_t i) {
  const TokenStream& content = s[i + 1].group()->stream();
  return content.size() == 2 && content[0].is_ident("derive") && content[1].group() != nullptr;
}

// Does one entry of a derive list name `Vantrel` as the last segment of a
// path (`Vantrel`, `vantrel::Vantrel`, `::vantrel::Vantrel`)?
bool names_vantrel(const TokenStream& content, std::size_t first, std::size_t last) {
  if (first == last || !content[last - 1].is_ident("Vantrel")) return false;
  for (std::size_t k = first; k < last; ++k) {
    const TokenTree& t = content[k];
    if (t.ident() == nullptr && !t.is_punct(':')) return false;
  }
  return true;
}

bool derive_names_vantrel(const TokenStream& s, std::size_t i) {
  const TokenStream& list = s[i + 1].group()->stream()[1].group()->stream();
  std::size_t first = 0;
  for (std::size_t k = 0; k <= list.size(); ++k) {
    if (k == list.size() || list[k].is_punct(',')) {
      if (names_vantrel(list, first, k)) return true;
      first = k + 1;
    }
  }
  return false;
}

// One past the last token of a struct, enum or union whose generics start
// at `i`: a struct ends at its `;` or its brace body, an enum or union at
// its brace body. `<` and `>` of the generics (not the `>` of `->`) nest.
std::size_t type_definition_end(const TokenStream& s, std::size_t i, bool is_struct) {
  std::size_t angle = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    const TokenTree& t = s[k];
    if (t.is_punct('<')) {
      ++angle;
    } else if (t.is_punct('>')) {
      const bool arrow = k > 0 && s[k - 1].is_punct('-') && s[k - 1].punct()->spacing == Spacing::Joint;
      if (!arrow && angle > 0) --angle;
    } else if (angle == 0) {
      if (t.is_group(Delimiter::Brace)) return k + 1;
      if (is_struct && t.is_punct(';')) return k + 1;
    }
  }
  return kNone;
}

// One past the end of an item or statement that is not a type definition:
// its `;` or its brace body, whichever comes first; nothing when neither
// comes.
std::size_t other_item_end(const TokenStream& s, std::size_t i) {
  for (std::size_t k = i; k < s.size(); ++k) {
    if (s[k].is_punct(';') || s[k].is_group(Delimiter::Brace)) return k + 1;
  }
  return kNone;
}

// Where the item starting at `start` lies: its keyword (after attributes
// and visibility) and its end (kNone when the stream ends first).
struct Extent {
  std::size_t start = 0;
  std::size_t keyword = 0;
  std::size_t end = kNone;
  bool is_type = false;
};

// The next item at or after `i`, past any inner attributes; nothing at the
// end of the stream.
std::optional<Extent> next_item(const TokenStream& s, std::size_t i) {
  while (is_inner_attribute(s, i)) i += 3;
  Extent e;
  e.start = i;
  while (is_outer_attribute(s, i)) i += 2;
  if (i < s.size() && s[i].is_ident("pub")) {
    ++i;
    if (i < s.size() && s[i].is_group(Delimiter::Parenthesis)) ++i;
  }
  if (i >= s.size()) return std::nullopt;  // nothing, or attributes of nothing
  e.keyword = i;
  const TokenTree& keyword = s[i];
  const bool is_struct = keyword.is_ident("struct");
  e.is_type = (is_struct || keyword.is_ident("enum") || keyword.is_ident("union")) && i + 1 < s.size() &&
              s[i + 1].ident() != nullptr;
  e.end = e.is_type ? type_definition_end(s, i + 2, is_struct) : other_item_end(s, i);
  return e;
}

// The derive's view of the type definition `def` (cfg_attr already
// expanded), when `mode` asks for it.
std::optional<FoundItem> found_item(const TokenStream& def, FindMode mode) {
  std::size_t i = 0;
  std::optional<std::size_t> naming;
  while (is_outer_attribute(def, i)) {
    if (!naming && is_derive_attribute(def, i) && derive_names_vantrel(def, i)) naming = i;
    i += 2;
  }
  if (!naming && mode == FindMode::DerivingVantrel) return std::nullopt;
  const std::size_t attributes_end = i;
  if (def[i].is_ident("pub")) {
    ++i;
    if (def[i].is_group(Delimiter::Parenthesis)) ++i;
  }
  FoundItem item;
  const tokens::Ident& name = *def[i + 1].ident();
  item.name = name.text;
  item.name_span = name.span;
  // The compiler hands a derive its item without the derive attributes.
  for (std::size_t k = 0; k < def.size(); ++k) {
    if (k < attributes_end && is_derive_attribute(def, k)) {
      ++k;
      continue;
    }
    item.input.push(def[k]);
    if (k < attributes_end) item.input.push(def[++k]);
  }
  if (naming) {
    item.locus_start = def[*naming].span();
    item.locus_end = def[*naming + 1].span();
  } else {
    item.locus_start = item.locus_end = name.span;
  }
  return item;
}

// The items of `s`, and of the blocks inside any item that is no type
// definition: every brace group is a block (or a body) where items can
// stand, except the body of a macro call, and so are the brace groups
// inside its other groups. A walk with a stack of its own, so that
// however deeply a source nests, this recurses no deeper.
void scan(const TokenStream& file, FindMode mode, std::vector<FoundItem>& out) {
  struct Level {
    const TokenStream* stream;
    bool items;              // a stream of items, or the trees of a group to search
    std::size_t next = 0;    // items: where the next item begins
    std::size_t block = 0;   // the trees [block, last) still to search for blocks
    std::size_t last = 0;
    bool done = false;       // items: the stream ended inside an item
  };
  std::vector<Level> stack;
  stack.push_back(Level{&file, true});
  while (!stack.empty()) {
    Level& level = stack.back();
    const TokenStream& s = *level.stream;
    if (level.block < level.last) {
      const std::size_t k = level.block++;
      const tokens::Group* g = s[k].group();
      if (g == nullptr || (k > 0 && s[k - 1].is_punct('!'))) continue;
      const bool block = g->delimiter == Delimiter::Brace;
      stack.push_back(Level{&g->stream(), block, 0, 0, block ? 0 : g->stream().size()});
      continue;
    }
    std::optional<Extent> e = level.items && !level.done ? next_item(s, level.next) : std::nullopt;
    if (!e) {
      stack.pop_back();
      continue;
    }
    if (e->is_type) {
      if (e->end == kNone) {
        stack.pop_back();
        continue;
      }
      if (std::optional<FoundItem> item = found_item(expand_cfg_attr(s.slice(e->start, e->end)), mode)) {
        out.push_back(std::move(*item));
      }
    } else if (!s[e->keyword].is_ident("macro_rules")) {  // `macro_rules! name { ... }` holds patterns, not items
      level.block = e->keyword;
      level.last = e->end == kNone ? s.size() : e->end;
    }
    level.done = e->end == kNone;
    level.next = e->end;
  }
}

// `content` of a `#[...]` attribute: is it `cfg_attr(...)`?
const tokens::Group* cfg_attr_arguments(const TokenStream& content) {
  if (content.size() != 2 || !content[0].is_ident("cfg_attr")) return nullptr;
  const tokens::Group* arguments = content[1].group();
  return arguments != nullptr && arguments->delimiter == Delimiter::Parenthesis ? arguments : nullptr;
}

// Does `stream`, or a group at any depth inside it, hold a `cfg_attr`? A
// walk with a stack of its own, as deep as the source nests.
bool holds_cfg_attr(const TokenStream& stream) {
  std::vector<const TokenStream*> pending{&stream};
  while (!pending.empty()) {
    const TokenStream& s = *pending.back();
    pending.pop_back();
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (is_outer_attribute(s, k) && cfg_attr_arguments(s[k + 1].group()->stream()) != nullptr) return true;
      if (const tokens::Group* g = s[k].group()) pending.push_back(&g->stream());
    }
  }
  return false;
}

void expand_into(const TokenStream& s, TokenStream& out);

// Is `content` the content of an attribute: `path`, `path = value` or
// `path(...)`, as the parser reads `#[content]`?
bool is_attribute_content(const TokenStream& content) {
  TokenStream attribute;
  attribute.push(tokens::make_punct('#'));
  attribute.push(tokens::Group(Delimiter::Bracket, content));
  syntax::Cursor cursor = syntax::Cursor::over(attribute, kSourceEdition);
  return syntax::parse_attribute(cursor).ok() && cursor.at_end();
}

// `condition, attribute, ...`: a condition that is not empty, then
// attributes that each read as one, a trailing comma allowed.
bool is_well_formed_cfg_attr(const TokenStream& list) {
  std::size_t first = 0;
  bool condition = true;
  for (std::size_t j = 0; j <= list.size(); ++j) {
    if (j < list.size() && !list[j].is_punct(',')) continue;
    if (j == first) {
      if (condition || j < list.size()) return false;  // `cfg_attr(, a)`, `cfg_attr(a, , b)`
    } else if (!condition && !is_attribute_content(list.slice(first, j))) {
      return false;
    }
    condition = false;
    first = j + 1;
  }
  return !condition;
}

// `#[cfg_attr(condition, a, b, ...)]` at `s[k]`, `s[k + 1]` as `#[a] #[b]`,
// each of which may be a `cfg_attr` again. The new attributes keep the
// spans of the `#` and the brackets they replace.
void expand_attribute(const TokenStream& s, std::size_t k, const tokens::Group& arguments, TokenStream& out) {
  const TokenStream& list = arguments.stream();
  if (!is_well_formed_cfg_attr(list)) {
    // The compiler's parser checks nothing inside `cfg_attr`; a malformed
    // one is the compiler's to refuse, so it is kept as written.
    out.push(s[k]);
    out.push(s[k + 1]);
    return;
  }
  const tokens::Span bracket_span = s[k + 1].group()->span;
  std::size_t first = 0;
  bool condition = true;
  for (std::size_t j = 0; j <= list.size(); ++j) {
    if (j < list.size() && !list[j].is_punct(',')) continue;
    if (!condition && j > first) {
      TokenStream attribute;
      attribute.push(s[k]);
      attribute.push(tokens::Group(Delimiter::Bracket, list.slice(first, j), bracket_span));
      expand_into(attribute, out);
    }
    condition = false;
    first = j + 1;
  }
}

void expand_into(const TokenStream& s, TokenStream& out) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (is_outer_attribute(s, k)) {
      if (const tokens::Group* arguments = cfg_attr_arguments(s[k + 1].group()->stream())) {
        expand_attribute(s, k, *arguments, out);
        ++k;
        continue;
      }
    }
    const tokens::Group* g = s[k].group();
    if (g != nullptr && holds_cfg_attr(g->stream())) {
      TokenStream content;
      expand_into(g->stream(), content);
      out.push(tokens::Group(g->delimiter, std::move(content), g->span));
    } else {
      out.push(s[k]);
    }
  }
}

}  // namespace

TokenStream expand_cfg_attr(const TokenStream& stream) {
  if (!holds_cfg_attr(stream)) return stream;
  TokenStream out;
  expand_into(stream, out);
  return out;
}

std::vector<FoundItem> find_derives(const TokenStream& file, FindMode mode) {
  std::vector<FoundItem> out;
  scan(file, mode, out);
  return out;
}

std::vector<std::size_t> item_ends(const TokenStream& stream) {
  std::vector<std::size_t> ends;
  std::size_t i = 0;
  while (std::optional<Extent> e = next_item(stream, i)) {
    if (e->end == kNone) break;
    ends.push_back(e->end);
    i = e->end;
  }
  return ends;
}

}  // namespace vantrel::tools
