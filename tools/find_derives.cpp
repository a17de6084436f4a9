#include "find_derives.hpp"

#include <cstddef>
#include <optional>

namespace vantrel::tools {

using tokens::Delimiter;
using tokens::Spacing;
using tokens::TokenStream;
using tokens::TokenTree;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_derive_attribute(const TokenStream& s, std::size_t i) {
  const tokens::Group* brackets = s[i + 1].group();
  const TokenStream& content = brackets->stream();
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

bool is_outer_attribute(const TokenStream& s, std::size_t i) {
  return i + 1 < s.size() && s[i].is_punct('#') && s[i + 1].is_group(Delimiter::Bracket);
}

bool is_inner_attribute(const TokenStream& s, std::size_t i) {
  return i + 2 < s.size() && s[i].is_punct('#') && s[i + 1].is_punct('!') &&
         s[i + 2].is_group(Delimiter::Bracket);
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

// One past the end of an item that is not a type definition: its `;` or
// its brace body, whichever comes first.
std::size_t other_item_end(const TokenStream& s, std::size_t i) {
  for (std::size_t k = i; k < s.size(); ++k) {
    if (s[k].is_punct(';') || s[k].is_group(Delimiter::Brace)) return k + 1;
  }
  return s.size();
}

void scan(const TokenStream& s, FindMode mode, std::vector<FoundItem>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (is_inner_attribute(s, i)) {
      i += 3;
      continue;
    }
    const std::size_t start = i;
    std::vector<std::size_t> attributes;
    while (is_outer_attribute(s, i)) {
      attributes.push_back(i);
      i += 2;
    }
    if (i < s.size() && s[i].is_ident("pub")) {
      ++i;
      if (i < s.size() && s[i].is_group(Delimiter::Parenthesis)) ++i;
    }
    if (i >= s.size()) break;

    const TokenTree& keyword = s[i];
    const bool is_struct = keyword.is_ident("struct");
    const bool is_type = is_struct || keyword.is_ident("enum") || keyword.is_ident("union");
    if (is_type && i + 1 < s.size() && s[i + 1].ident() != nullptr) {
      const std::size_t end = type_definition_end(s, i + 2, is_struct);
      if (end == kNone) break;
      std::optional<std::size_t> naming;
      for (std::size_t a : attributes) {
        if (is_derive_attribute(s, a) && !naming && derive_names_vantrel(s, a)) naming = a;
      }
      if (naming || mode == FindMode::AllTypeDefinitions) {
        // The compiler hands a derive its item without the derive attributes.
        FoundItem item;
        item.name = s[i + 1].ident()->text;
        std::size_t k = start;
        for (std::size_t a : attributes) {
          for (; k < a; ++k) item.input.push(s[k]);
          if (is_derive_attribute(s, a)) k = a + 2;
        }
        for (; k < end; ++k) item.input.push(s[k]);
        if (naming) {
          item.locus_start = s[*naming].span();
          item.locus_end = s[*naming + 1].span();
        } else {
          item.locus_start = item.locus_end = s[i + 1].span();
        }
        out.push_back(std::move(item));
      }
      i = end;
      continue;
    }
    if (keyword.is_ident("mod") && i + 2 < s.size() && s[i + 2].is_group(Delimiter::Brace)) {
      scan(s[i + 2].group()->stream(), mode, out);
      i += 3;
      continue;
    }
    i = other_item_end(s, i);
  }
}

}  // namespace

std::vector<FoundItem> find_derives(const TokenStream& file, FindMode mode) {
  std::vector<FoundItem> out;
  scan(file, mode, out);
  return out;
}

}  // namespace vantrel::tools
