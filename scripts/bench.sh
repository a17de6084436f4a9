#!/usr/bin/env bash
# Benchmarks of the C++ core in a Release build, run side by side in one go:
# lexing (MB/s), parsing (definitions/s, tokens/s) and the whole expansion
# (definitions/s, time per definition). Medians over five repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh --for bench
tests/corpus/fetch.sh build/corpus
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
      -DVANTREL_BUILD_BENCHMARKS=ON >/dev/null
ninja -C build/bench lex_bench syntax_bench derive_bench >/dev/null
for bench in lex_bench syntax_bench derive_bench; do
  echo "== $bench"
  "build/bench/bench/$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null | grep -E "_median|^Benchmark|^-"
done
