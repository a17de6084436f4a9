// Speed of the whole derive in the core: parse the definition's tokens,
// expand, print the output in its compact form. Lexing is not included: the
// compiler hands the derive tokens, not text.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-release derive_bench && build-release/bench/derive_bench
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
#include "lib.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"

namespace {

using vantrel::tokens::Span;
using vantrel::tokens::TokenStream;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The type definitions of the corpus, as the compiler would hand them over.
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

std::size_t expand_and_print(const TokenStream& definition) {
  const TokenStream output = vantrel::derive_vantrel(definition);
  const std::string text = vantrel::tokens::to_compact_string(output);
  benchmark::DoNotOptimize(text.data());
  return text.size();
}

void BM_CorpusDefinitions(benchmark::State& state) {
  const std::vector<TokenStream>& defs = definitions();
  if (defs.empty()) {
    state.SkipWithError("no type definitions found: run tests/corpus/fetch.sh build/corpus");
    return;
  }
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes += expand_and_print(defs[next]);
    next = next + 1 == defs.size() ? 0 : next + 1;
  }
  state.counters["definitions"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.counters["corpus_size"] = static_cast<double>(defs.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CorpusDefinitions);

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

void BM_TenFieldStruct(benchmark::State& state) {
  const TokenStream definition = *vantrel::tokens::lex_with_span(kTenFields, Span::call_site());
  for (auto _ : state) benchmark::DoNotOptimize(expand_and_print(definition));
  state.counters["definitions"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TenFieldStruct);

// The same with lexing the definition's text first, for comparison.
void BM_TenFieldStructFromText(benchmark::State& state) {
  for (auto _ : state) {
    const TokenStream definition = *vantrel::tokens::lex_with_span(kTenFields, Span::call_site());
    benchmark::DoNotOptimize(expand_and_print(definition));
  }
  state.counters["definitions"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TenFieldStructFromText);

}  // namespace

BENCHMARK_MAIN();
