#!/usr/bin/env bash
# Usage: bench/expand-memory/run.sh VANTREL_EXPAND [OTHER_VANTREL_EXPAND] [DEFINITIONS]
# Peak memory (maximum resident set) of `vantrel-expand` over a generated file
# of DEFINITIONS (default 100,000) derived structs of ten fields each, about
# 480 bytes a definition; with two tools, each is run three times in turns.
set -euo pipefail
tools=("$1")
if [ $# -ge 2 ] && [ -x "$2" ]; then tools+=("$2"); fi
count="${3:-100000}"
input="$(mktemp --suffix=.rs)"
trap 'rm -f "$input"' EXIT
awk -v n="$count" 'BEGIN {
  for (i = 0; i < n; i++) {
    printf "#[derive(Vantrel)]\npub struct Definition%d<T> {\n", i
    for (f = 0; f < 9; f++) printf "    pub field_%d: Option<Vec<u%d>>,\n", f, 8 * 2 ^ (f % 4)
    printf "    pub last: T,\n}\n\n"
  }
}' >"$input"
echo "input: $count definitions, $(($(stat -c %s "$input") / 1000000)) MB"
for round in 1 2 3; do
  for tool in "${tools[@]}"; do
    /usr/bin/time -f "%M KB peak, %e s: $tool" "$tool" "$input" >/dev/null
  done
done
