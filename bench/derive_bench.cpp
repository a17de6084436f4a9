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

#include <string>
#include <vector>

#include "corpus.hpp"
#include "derive/entry.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/strings.hpp"

namespace {

using vantrel::tokens::Span;
using vantrel::tokens::TokenStream;

using vantrel::bench::corpus_definitions;
using vantrel::bench::kTenFieldStruct;

std::size_t expand_and_print(const TokenStream& definition) {
  const TokenStream output = vantrel::derive_vantrel(definition);
  const std::string text = vantrel::tokens::to_compact_string(output);
  benchmark::DoNotOptimize(text.data());
  return text.size();
}

void BM_CorpusDefinitions(benchmark::State& state) {
  const std::vector<TokenStream>& defs = corpus_definitions();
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

void BM_TenFieldStruct(benchmark::State& state) {
  const TokenStream definition = *vantrel::tokens::lex_with_span(kTenFieldStruct, Span::call_site());
  for (auto _ : state) benchmark::DoNotOptimize(expand_and_print(definition));
  state.counters["definitions"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TenFieldStruct);

// The same with lexing the definition's text first, for comparison.
void BM_TenFieldStructFromText(benchmark::State& state) {
  for (auto _ : state) {
    const TokenStream definition = *vantrel::tokens::lex_with_span(kTenFieldStruct, Span::call_site());
    benchmark::DoNotOptimize(expand_and_print(definition));
  }
  state.counters["definitions"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TenFieldStructFromText);

}  // namespace

BENCHMARK_MAIN();
