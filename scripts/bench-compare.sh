#!/usr/bin/env bash
# Times the expansion benchmark of an earlier revision and of the working tree
# side by side: both Release builds run in turns, so that the load of a shared
# machine falls on both alike. Prints the median and the fastest run of each
# and their ratios.
#
#   bash scripts/bench-compare.sh REV [ROUNDS] [FILTER]
#
# REV is any git revision; ROUNDS defaults to 10; FILTER is a Google Benchmark
# filter that selects one benchmark, by default the ten-field struct.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh --for bench
rev="${1:?usage: bench-compare.sh REV [ROUNDS] [FILTER]}"
rounds="${2:-10}"
filter="${3:-BM_TenFieldStruct\$}"

source scripts/compare-builds.sh
compare_builds "$rev" derive_bench
commit="$compare_commit"

export VANTREL_CORPUS="${VANTREL_CORPUS:-$PWD/build/corpus/tree}"
results="$(mktemp)"
trap 'rm -f "$results"' EXIT
for _ in $(seq "$rounds"); do
  for side in old new; do
    bin="$new_bin"
    [ "$side" = old ] && bin="$old_bin"
    "$bin" --benchmark_filter="$filter" --benchmark_min_time=0.2 \
        2>/dev/null | awk -v side="$side" '/^BM_/ { print side, $2 }' >>"$results"
  done
done

stats() {  # SIDE: "MEDIAN FASTEST" in ns
  grep "^$1 " "$results" | cut -d' ' -f2 | sort -g |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1] }'
}
read -r old_median old_fastest <<<"$(stats old)"
read -r new_median new_fastest <<<"$(stats new)"
echo "old ($rev, $commit): median $old_median ns, fastest $old_fastest ns"
echo "new (working tree): median $new_median ns, fastest $new_fastest ns"
awk -v a="$new_median" -v b="$old_median" -v c="$new_fastest" -v d="$old_fastest" \
    'BEGIN { printf "new/old: medians %.2f, fastest %.2f\n", a / b, c / d }'
