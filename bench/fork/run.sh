#!/usr/bin/env bash
# What fork mode costs vantrel::check a case, against the default mode, for
# a small struct (`struct { u16, u8 }`, a property that does nothing),
# release build: see bench/README.md. The two modes run in turns, which one
# goes first alternating, ROUNDS times (5 by default), each round followed
# by the bare round trip of 16 bytes to a child process and back; the
# script prints each round and the medians. CASES sets the cases of a run
# in this process (2 000 000; fork mode runs a hundredth of them).
#
#   bash bench/fork/run.sh
#   ROUNDS=9 CASES=4000000 bash bench/fork/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${ROUNDS:-5}"
source "$root/scripts/env.sh"
export CARGO_TARGET_DIR="$root/build/bench-fork"
cd "$here"
cargo test --release --offline -q -j "${JOBS:-4}" --test cost --no-run 2>/dev/null ||
  cargo test --release --offline -j "${JOBS:-4}" --test cost --no-run

# run TEST: one run of that benchmark; prints its result line.
run() {
  cargo test --release --offline -q --test cost -- --ignored --exact "$1" --nocapture 2>/dev/null |
    grep '^result '
}

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then order="in_process forked"; else order="forked in_process"; fi
  for test in $order; do
    line="$(run "$test")"
    echo "round $round: $line"
    echo "$line" >>"$results"
  done
  line="$(run round_trip)"
  echo "round $round: $line"
  echo "$line" >>"$results"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
here_each="$(awk '$2 == "in-process" { print $3 }' "$results" | median)"
fork_each="$(awk '$2 == "forked" { print $3 }' "$results" | median)"
fork_start="$(awk '$2 == "forked" { print $4 }' "$results" | median)"
trip="$(awk '$2 == "round-trip" { print $3 }' "$results" | median)"
awk -v here="$here_each" -v fork="$fork_each" -v start="$fork_start" -v trip="$trip" 'BEGIN {
  printf "medians of %s rounds, a case of struct { u16, u8 }:\n", '"$rounds"'
  printf "  in this process  %8.3f us\n", here * 1e6
  printf "  in fork mode     %8.3f us (%.0f times), and %.2f ms for the run of one case (the start of the child)\n", fork * 1e6, fork / here, start * 1e3
  printf "  a bare round trip to a child process: %.3f us\n", trip * 1e6
}'
