#!/usr/bin/env bash
# Fuzzes vantrel's structural mutator (fuzz/mutator/fuzz_targets/mutator.rs)
# for FUZZ_SECONDS (default 30): every input it makes must give a value and
# fit its size limit, the same seed must make the same one, and its own code
# must not panic. Built by scripts/fuzz.sh as a user's target is.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$root"
source scripts/env.sh
seconds="${FUZZ_SECONDS:-30}"
out="$root/build/fuzz-mutator"
mkdir -p "$out"
(cd "$here" && FUZZ_DIR=. CARGO_TARGET_DIR="$out/target" bash "$root/scripts/fuzz.sh" build mutator) >"$out/build.log" 2>&1 ||
  { cat "$out/build.log" >&2; echo "error: the mutator's fuzz target did not build" >&2; exit 1; }
fuzzer="$(ls "$out"/target/*/release/mutator | head -n 1)"
rm -rf "$out/corpus" "$out/crashes"
mkdir -p "$out/corpus" "$out/crashes"
echo "fuzzing the structural mutator for $seconds s"
if ! "$fuzzer" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$out/crashes/" "$out/corpus" >"$out/fuzz.log" 2>&1; then
  tail -n 30 "$out/fuzz.log" >&2
  echo "error: the mutator's fuzz target failed; the input is in $out/crashes/" >&2
  exit 1
fi
grep -E '^Done [0-9]+ runs' "$out/fuzz.log" || tail -n 2 "$out/fuzz.log"
