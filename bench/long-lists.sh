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
source scripts/compare-builds.sh
compare_builds "$rev" long_lists_bench
commit="$compare_commit"

for round in $(seq "$rounds"); do
  for side in old new; do
    bin="$new_bin"
    [ "$side" = old ] && bin="$old_bin"
    echo "== round $round, $side ($([ "$side" = old ] && echo "$commit" || echo "working tree"))"
    "$bin" --benchmark_filter="$filter" --benchmark_min_time=0.05 2>/dev/null | grep '^BM_'
  done
done
