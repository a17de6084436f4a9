// What the benchmarks run on: the real Rust sources that
// tests/corpus/fetch.sh unpacks (or $VANTREL_CORPUS), and a typical derived
// type.
#pragma once

#include <vector>

#include "tokens/token.hpp"

namespace vantrel::bench {

// Every struct, enum and union of the corpus files, as the compiler would
// hand it to the derive (tokens without spans).
const std::vector<tokens::TokenStream>& corpus_definitions();

// A typical derived type: ten fields of common types, attributes, generics.
inline constexpr const char* kTenFieldStruct = R"(
  /// A record of the kind a configuration file holds.
  #[derive(Debug, Clone)]
  pub struct Record<'a, T: Clone> {
      pub id: u64,
      pub name: &'a str,
      pub tags: Vec<String>,
      pub parent: Option<Box<Record<'a, T>>>,
      #[vantrel(default)]
      pub cache: std::collections::HashMap<String, u32>,
      pub flags: [bool; 4],
      pub payload: T,
      #[vantrel(with = |u: &mut vantrel::Unstructured| Ok(u.len()))]
      pub remaining: usize,
      pub ratio: f64,
      pub kind: (u8, char),
  }
)";

}  // namespace vantrel::bench
