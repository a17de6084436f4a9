#!/usr/bin/env bash
# Builds the calculator example's property as a libFuzzer target, runs it for
# a few seconds, and replays what it saved under `cargo test`: its corpus
# must pass, and the crash it finds (the example's planted bug) must fail
# there too, shrunk to the same smallest case.
#
# The target is the calculator's fuzz crate (examples/calculator/fuzz/),
# built by `cargo vantrel fuzz build` as a user builds theirs (the
# subcommand installed from rust/cargo-vantrel into build/tools): rustc with
# sanitizer coverage (nightly when rustup has it, else the current
# toolchain: the flags are stable codegen options), linked against the
# libFuzzer runtime of the installed clang; no crate is needed. It runs here
# on a scratch corpus and writes its crashes to a scratch folder, beside the
# committed corpus, which it only reads; `cargo vantrel fuzz replay` then
# runs the crash without libFuzzer, printing its value. FUZZ_SECONDS sets
# the time (default 5); the fuzzer stops earlier at its first crash.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/env.sh
seconds="${FUZZ_SECONDS:-5}"
echo "== The calculator example as a libFuzzer target, and its inputs under cargo test"
out="$root/build/fuzz-example"
example="$root/examples/calculator"

mkdir -p "$out"
CARGO_TARGET_DIR="$root/build/tools/target" cargo install --offline --locked --quiet \
  --path "$root/rust/cargo-vantrel" --root "$root/build/tools" > "$out/install.log" 2>&1 ||
  { cat "$out/install.log" >&2; echo "error: cargo install --path rust/cargo-vantrel failed" >&2; exit 1; }
export PATH="$root/build/tools/bin:$PATH"
(cd "$example" && CARGO_TARGET_DIR="$out/target" cargo vantrel fuzz build fuzz_calculator) > "$out/build.log" 2>&1 ||
  { cat "$out/build.log" >&2; echo "error: the calculator's fuzz target did not build" >&2; exit 1; }
fuzzer="$(ls "$out"/target/*/release/fuzz_calculator | head -n 1)"

rm -rf "$out/corpus" "$out/crashes"
mkdir -p "$out/corpus" "$out/crashes"
echo "fuzzing the calculator for at most $seconds s ($(sed -n 's/^fuzz: //p' "$out/build.log"))"
started=$(date +%s%N)
set +e
"$fuzzer" -seed=1 -max_total_time="$seconds" -artifact_prefix="$out/crashes/" \
  "$out/corpus" examples/calculator/fuzz/corpus/fuzz_calculator >"$out/fuzz.log" 2>&1
status=$?
set -e
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
crash="$(ls "$out"/crashes/crash-* 2>/dev/null | head -n 1 || true)"
if [ -z "$crash" ]; then
  tail -n 20 "$out/fuzz.log" >&2
  echo "error: the fuzzer found no crash in $seconds s (exit status $status)" >&2
  exit 1
fi
grep -m 1 '^failing input: ' "$out/fuzz.log"
echo "crash found in $elapsed_ms ms, saved as $(basename "$crash"); the corpus grew to $(ls "$out/corpus" | wc -l) inputs"

# The crash on its own: the input prints its program, then fails.
if cargo run --quiet -p calculator --bin calculator-input -- "$crash" >"$out/input.log" 2>&1; then
  cat "$out/input.log" >&2
  echo "error: the crash passed when run on its own" >&2
  exit 1
fi
echo "the crash, run on its own, is the program $(head -n 1 "$out/input.log")"
# The crash replayed by the subcommand, without libFuzzer: its value, then the panic.
if (cd "$example" && CARGO_TARGET_DIR="$out/target" cargo vantrel fuzz replay fuzz_calculator "$crash") >"$out/replay.log" 2>&1; then
  cat "$out/replay.log" >&2
  echo "error: cargo vantrel fuzz replay passed on the crash" >&2
  exit 1
fi
grep -q '^value: \[.*\]$' "$out/replay.log" || { cat "$out/replay.log" >&2; echo "error: fuzz replay printed no value" >&2; exit 1; }
echo "cargo vantrel fuzz replay of the crash: $(grep -m 1 '^value: ' "$out/replay.log")"
CALCULATOR_CORPUS="$out/corpus" CALCULATOR_CRASHES="$out/crashes" \
  cargo test -p calculator --test fuzz_inputs
