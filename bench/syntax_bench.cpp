// Parsing speed: the type definitions of real Rust sources, as the compiler
// would hand them to the derive, parsed into InputItem. Lexing is not
// included.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-release syntax_bench && build-release/bench/syntax_bench
//
// The corpus is every struct, enum and union of the .rs files under
// $VANTREL_CORPUS, else the directory tests/corpus/fetch.sh unpacks into
// build/corpus/tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "find_derives.hpp"
#include "syntax/item.hpp"
#include "tokens/lexer.hpp"

namespace {

using vantrel::tokens::Span;
using vantrel::tokens::TokenStream;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::vector<TokenStream>& definitions() {
  static const std::vector<TokenStream> all = [] {
    const char* env = std::getenv("VANTREL_CORPUS");
    const std::filesystem::path dir = env != nullptr ? env : VANTREL_CORPUS_DEFAULT;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<TokenStream> found;
    for (const auto& path : files) {
      auto tokens = vantrel::tokens::lex_with_span(read_file(path), Span::call_site());
      if (!tokens.ok()) continue;
      for (auto& item : vantrel::tools::find_derives(*tokens, vantrel::tools::FindMode::AllTypeDefinitions)) {
        found.push_back(std::move(item.input));
      }
    }
    return found;
  }();
  return all;
}

// Every token of a stream, those inside groups included.
std::size_t count_tokens(const TokenStream& stream) {
  std::size_t count = 0;
  for (const auto& tree : stream) {
    ++count;
    if (const auto* group = tree.group()) count += count_tokens(group->stream());
  }
  return count;
}

void BM_ParseCorpusDefinitions(benchmark::State& state) {
  const std::vector<TokenStream>& defs = definitions();
  if (defs.empty()) {
    state.SkipWithError("no type definitions found: run tests/corpus/fetch.sh build/corpus");
    return;
  }
  std::vector<std::size_t> sizes;
  for (const TokenStream& def : defs) sizes.push_back(count_tokens(def));
  std::size_t next = 0;
  std::size_t tokens = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    auto item = vantrel::syntax::parse_input_item(defs[next]);
    if (!item.ok()) ++failed;
    benchmark::DoNotOptimize(item);
    tokens += sizes[next];
    next = next + 1 == defs.size() ? 0 : next + 1;
  }
  if (failed != 0) state.SkipWithError("some corpus definitions do not parse: see syntax_tests");
  state.counters["definitions"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.counters["corpus_size"] = static_cast<double>(defs.size());
}
BENCHMARK(BM_ParseCorpusDefinitions);

// A typical derived type: ten fields of common types, attributes, generics.
constexpr const char* kTenFields = R"(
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

void BM_ParseTenFieldStruct(benchmark::State& state) {
  const TokenStream definition = *vantrel::tokens::lex_with_span(kTenFields, Span::call_site());
  const std::size_t tokens = count_tokens(definition);
  for (auto _ : state) {
    auto item = vantrel::syntax::parse_input_item(definition);
    if (!item.ok()) state.SkipWithError("the ten-field struct does not parse");
    benchmark::DoNotOptimize(item);
  }
  state.counters["definitions"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(state.iterations() * tokens),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseTenFieldStruct);

}  // namespace

BENCHMARK_MAIN();
