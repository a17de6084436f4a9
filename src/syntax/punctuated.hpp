// A list of syntax nodes with the punctuation between them, as written.
#pragma once

#include <utility>
#include "tokens/list.hpp"
#include "tokens/optional.hpp"
#include "tokens/token.hpp"

namespace vantrel::syntax {

// Elements each followed by an optional separator: every element but the
// last has one, the last has one only when the list ends in a trailing
// separator. Separators keep their spans; `push` adds a call-site one.
template <class T, char Separator>
struct Punctuated {
  struct Pair {
    T value;
    tokens::Optional<tokens::Punct> punct;
  };
  tokens::List<Pair> pairs;

  bool empty() const { return pairs.empty(); }
  std::size_t size() const { return pairs.size(); }
  bool trailing() const { return !pairs.empty() && pairs.back().punct.has_value(); }

  // Appends an element, first giving the current last element a separator
  // if it has none.
  void push(T value) {
    if (!pairs.empty() && !pairs.back().punct) {
      pairs.back().punct = tokens::make_punct(Separator);
    }
    pairs.push_back(Pair{std::move(value), {}});
  }
  void clear() { pairs.clear(); }

  template <class F>
  void for_each(F&& f) const {
    for (const Pair& p : pairs) f(p.value);
  }
};

// The written punctuation, or one at the call site when the derive built the
// node without it.
inline tokens::Punct written_or(const tokens::Optional<tokens::Punct>& written, char ch) {
  return written ? *written : tokens::make_punct(ch);
}

}  // namespace vantrel::syntax
