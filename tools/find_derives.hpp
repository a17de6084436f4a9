// Finding the type definitions in a Rust source file that derive `Vantrel`,
// and what the compiler hands the derive for each of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "syntax/keywords.hpp"
#include "tokens/token.hpp"

namespace vantrel::tools {

// The files the tool reads are of edition 2021, whose keywords are those of
// 2018.
inline constexpr syntax::Edition kSourceEdition = syntax::Edition::Rust2018;

struct FoundItem {
  // The definition as a derive receives it: every attribute but
  // `#[derive(...)]`, the visibility, the keyword, the name and the rest,
  // with each `#[cfg_attr(condition, attributes...)]` replaced by its
  // attributes, as the compiler does where the condition holds.
  tokens::TokenStream input;
  // The type's name as written (`r#` prefix included), and where it stands.
  std::string name;
  tokens::Span name_span;
  // Where to report an error that has no place of its own: the
  // `#[derive(...)]` attribute naming `Vantrel` (its `#` and its brackets;
  // the whole `#[cfg_attr(...)]` that holds it), or the type's name when no
  // such attribute was needed.
  tokens::Span locus_start;
  tokens::Span locus_end;
};

enum class FindMode {
  DerivingVantrel,     // definitions whose `#[derive(...)]` names `Vantrel`
  AllTypeDefinitions,  // every struct, enum and union
};

// The definitions in source order, wherever an item can stand: in the file,
// in inline modules (`mod name { ... }`) and in blocks at any depth
// (function bodies, `impl` and trait items, `const` initialisers, closures).
// The bodies of macro calls and `macro_rules!` are not Rust items yet and are
// not searched.
std::vector<FoundItem> find_derives(const tokens::TokenStream& file,
                                    FindMode mode = FindMode::DerivingVantrel);

// The stream with every outer `#[cfg_attr(condition, a, b, ...)]`, at any
// depth, replaced by `#[a] #[b] ...`, as if every condition held.
tokens::TokenStream expand_cfg_attr(const tokens::TokenStream& stream);

// One past the last token of each complete item at the top level of
// `stream`, in order, as `find_derives` divides it: the places where the
// stream can be cut so that each part is searched as the whole would be.
std::vector<std::size_t> item_ends(const tokens::TokenStream& stream);

}  // namespace vantrel::tools
