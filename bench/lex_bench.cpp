// Lexing speed on real Rust sources: every .rs file of the corpus that lexes
// on its own, concatenated into one text, lexed with a span for every token.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-release lex_bench && build-release/bench/lex_bench
//
// The corpus directory is $VANTREL_CORPUS, else the one tests/corpus/fetch.sh
// unpacks into build/corpus/tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus_files.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/source_map.hpp"
#include "tool_only/strings.hpp"

namespace {

using namespace vantrel::tokens;

const std::string& corpus() {
  static const std::string text = [] {
    std::string all;
    for (const auto& path : vantrel::corpus::rust_files()) {
      std::string text = vantrel::corpus::read_file(path);
      if (!lex_with_span(text, Span::call_site()).ok()) continue;
      all += text;
      all += '\n';
    }
    return all;
  }();
  return text;
}

bool check_corpus(benchmark::State& state) {
  if (corpus().size() < (1u << 20)) {
    state.SkipWithError("corpus smaller than 1 MB: run tests/corpus/fetch.sh build/corpus");
    return false;
  }
  return true;
}

// Source text to a token stream with spans: adding the file to a source map,
// lexing it, and dropping the result.
void BM_LexCorpus(benchmark::State& state) {
  if (!check_corpus(state)) return;
  const std::string& text = corpus();
  {
    SourceMap map;
    Result<TokenStream> once = lex(map, map.add_file("corpus.rs", text));
    if (!once.ok()) {
      state.SkipWithError(("the concatenated corpus does not lex: " + once.error().message).c_str());
      return;
    }
  }
  for (auto _ : state) {
    SourceMap map;
    Result<TokenStream> tokens = lex(map, map.add_file("corpus.rs", text));
    benchmark::DoNotOptimize(tokens.ok());
    if (state.range(0) == 0) {
      // Dropping the stream is the consumer's cost, not the lexer's.
      state.PauseTiming();
      tokens = TokenStream();
      map = SourceMap();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Argument 0: lexing alone; 1: lexing and dropping the result.
BENCHMARK(BM_LexCorpus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The compact printing of the corpus's token stream.
void BM_PrintCorpus(benchmark::State& state) {
  if (!check_corpus(state)) return;
  SourceMap map;
  Result<TokenStream> tokens = lex(map, map.add_file("corpus.rs", corpus()));
  if (!tokens.ok()) {
    state.SkipWithError("the concatenated corpus does not lex");
    return;
  }
  for (auto _ : state) {
    std::string text = to_compact_string(*tokens);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_PrintCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
