// Finding the type definitions in a Rust source file that derive `Vantrel`,
// and what the compiler hands the derive for each of them.
#pragma once

#include <string>
#include <vector>

#include "tokens/token.hpp"

namespace vantrel::tools {

struct FoundItem {
  // The definition as a derive receives it: every attribute but
  // `#[derive(...)]`, the visibility, the keyword, the name and the rest.
  tokens::TokenStream input;
  // The type's name as written (`r#` prefix included).
  std::string name;
  // Where to report an error that has no place of its own: the
  // `#[derive(...)]` attribute naming `Vantrel` (its `#` and its brackets),
  // or the type's name when no such attribute was needed.
  tokens::Span locus_start;
  tokens::Span locus_end;
};

enum class FindMode {
  DerivingVantrel,     // definitions whose `#[derive(...)]` names `Vantrel`
  AllTypeDefinitions,  // every struct, enum and union
};

// The definitions in source order, in the file and in inline modules at any
// depth (`mod name { ... }`).
std::vector<FoundItem> find_derives(const tokens::TokenStream& file,
                                    FindMode mode = FindMode::DerivingVantrel);

}  // namespace vantrel::tools
