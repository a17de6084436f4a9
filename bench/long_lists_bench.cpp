// Cost of the derive against the length of its lists: type parameters with
// and without a `bound = "..."` naming each of them, lifetimes, where
// predicates, fields, variants and helper attributes, each from 2,500 to
// 40,000 entries. Each benchmark parses, expands and prints one definition;
// Google Benchmark fits the growth (the `_BigO` line: time per entry for a
// linear fit, and the RMS of the fit, which is small when the fit is right).
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build/release long_lists_bench && build/release/bench/long_lists_bench
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "derive/entry.hpp"
#include "tokens/lexer.hpp"
#include "tokens/print.hpp"
#include "tool_only/strings.hpp"

namespace {

using vantrel::tokens::TokenStream;

// `first`, then `each(i)` for i in [0, n) joined by `separator`, then `last`.
std::string listed(int n, const std::string& first, const std::function<std::string(int)>& each,
                   const std::string& separator, const std::string& last) {
  std::string out = first;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += separator;
    out += each(i);
  }
  return out + last;
}

std::string param(int i) { return "T" + std::to_string(i); }

void run(benchmark::State& state, const std::function<std::string(int)>& definition) {
  const int n = static_cast<int>(state.range(0));
  const TokenStream input = *vantrel::tokens::lex_with_span(definition(n), vantrel::tokens::Span::call_site());
  for (auto _ : state) {
    const TokenStream output = vantrel::derive_vantrel(input);
    const std::string text = vantrel::tokens::to_compact_string(output);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetComplexityN(n);
}

void BM_TypeParameters(benchmark::State& state) {
  run(state, [](int n) { return listed(n, "struct S<", param, ", ", ">;"); });
}

void BM_TypeParametersAllInOneBound(benchmark::State& state) {
  run(state, [](int n) {
    return listed(n, "#[vantrel(bound = \"", param, ", ", "\")]\n") + listed(n, "struct S<", param, ", ", ">;");
  });
}

void BM_TypeParametersOneBoundAttributeEach(benchmark::State& state) {
  run(state, [](int n) {
    return listed(n, "", [](int i) { return "#[vantrel(bound = \"" + param(i) + ": Copy\")]"; }, "\n", "\n") +
           listed(n, "struct S<", param, ", ", ">;");
  });
}

void BM_Lifetimes(benchmark::State& state) {
  run(state, [](int n) {
    return listed(n, "struct S<", [](int i) { return "'a" + std::to_string(i); }, ", ", ">;");
  });
}

void BM_WherePredicates(benchmark::State& state) {
  run(state, [](int n) {
    return listed(n, "struct S<T> where ", [](int i) { return "T: Tr" + std::to_string(i); }, ", ", ";");
  });
}

void BM_NamedFields(benchmark::State& state) {
  run(state, [](int n) {
    return listed(n, "struct S { ", [](int i) { return "f" + std::to_string(i) + ": u8"; }, ", ", " }");
  });
}

void BM_TupleFields(benchmark::State& state) {
  run(state, [](int n) { return listed(n, "struct S(", [](int) { return std::string("u8"); }, ", ", ");"); });
}

void BM_FieldsWithHelperAttributes(benchmark::State& state) {
  run(state, [](int n) {
    return listed(
        n, "struct S { ", [](int i) { return "#[vantrel(default)] f" + std::to_string(i) + ": u8"; }, ", ", " }");
  });
}

void BM_Variants(benchmark::State& state) {
  run(state, [](int n) {
    return listed(n, "enum E { ", [](int i) { return "V" + std::to_string(i) + "(u8)"; }, ", ", " }");
  });
}

#define LONG_LIST(name)                                                                     \
  BENCHMARK(name)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond) \
      ->Complexity()
LONG_LIST(BM_TypeParameters);
LONG_LIST(BM_TypeParametersAllInOneBound);
LONG_LIST(BM_TypeParametersOneBoundAttributeEach);
LONG_LIST(BM_Lifetimes);
LONG_LIST(BM_WherePredicates);
LONG_LIST(BM_NamedFields);
LONG_LIST(BM_TupleFields);
LONG_LIST(BM_FieldsWithHelperAttributes);
LONG_LIST(BM_Variants);

}  // namespace

BENCHMARK_MAIN();
