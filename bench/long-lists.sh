#!/usr/bin/env bash
# The long-list benchmark (bench/long_lists_bench.cpp) of an earlier revision
# and of the working tree, side by side: Release builds, run in turns
# (ROUNDS times each, default 2), every benchmark's time per list length.
#
#   bash bench/long-lists.sh REV [ROUNDS] [FILTER]
#
# REV must have the benchmark (5c3b18a is the first that does).
set -euo pipefail
cd "$(dirname "$0")/.."
rev="${1:?usage: long-lists.sh REV [ROUNDS] [FILTER]}"
rounds="${2:-2}"
filter="${3:-.}"
jobs="${VANTREL_BUILD_JOBS:-4}"

build_at() {  # SOURCE-DIR BUILD-DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
        -DVANTREL_BUILD_BENCHMARKS=ON >/dev/null
  ninja -C "$2" -j "$jobs" long_lists_bench >/dev/null
}

commit="$(git rev-parse --short "$rev^{commit}")"
old_src="build/compare/src-$commit"
old_build="build/compare/build-$commit"
if [ ! -x "$old_build/bench/long_lists_bench" ]; then
  rm -rf "$old_src" "$old_build"
  mkdir -p "$old_src"
  git archive "$commit" | tar -x -C "$old_src"
  build_at "$old_src" "$old_build"
fi
build_at . build/compare/new

for round in $(seq "$rounds"); do
  for side in old new; do
    bin="build/compare/new/bench/long_lists_bench"
    [ "$side" = old ] && bin="$old_build/bench/long_lists_bench"
    echo "== round $round, $side ($([ "$side" = old ] && echo "$commit" || echo "working tree"))"
    "$bin" --benchmark_filter="$filter" --benchmark_min_time=0.05 2>/dev/null | grep '^BM_'
  done
done
