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

#include <string>
#include <vector>

#include "corpus.hpp"
#include "syntax/item.hpp"
#include "tokens/lexer.hpp"

namespace {

using vantrel::tokens::Span;
using vantrel::tokens::TokenStream;

using vantrel::bench::corpus_definitions;
using vantrel::bench::kTenFieldStruct;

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
  const std::vector<TokenStream>& defs = corpus_definitions();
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

void BM_ParseTenFieldStruct(benchmark::State& state) {
  const TokenStream definition = *vantrel::tokens::lex_with_span(kTenFieldStruct, Span::call_site());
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
