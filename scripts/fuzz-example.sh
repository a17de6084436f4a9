#!/usr/bin/env bash
# Builds the calculator example's property as a libFuzzer target, runs it for
# a few seconds, and replays what it saved under `cargo test`: its corpus
# must pass, and the crash it finds (the example's planted bug) must fail
# there too, shrunk to the same smallest case.
#
# The target is compiled by rustc with sanitizer coverage (nightly when
# rustup has it, else the current toolchain: the flags are stable codegen
# options) and linked against clang's libFuzzer runtime from Debian's
# libclang-rt-14-dev; no crate is needed. FUZZ_SECONDS sets the time
# (default 5); the fuzzer stops earlier at its first crash.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/env.sh
seconds="${FUZZ_SECONDS:-5}"
echo "== The calculator example as a libFuzzer target, and its inputs under cargo test"
out="$root/build/fuzz-example"

runtime="$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | sort -V | tail -n 1 || true)"
if [ -z "$runtime" ]; then
  echo "error: clang's libFuzzer runtime is missing: apt-get install libclang-rt-14-dev" >&2
  exit 1
fi
toolchain=()
if command -v rustup >/dev/null && rustup toolchain list | grep -q '^nightly'; then
  toolchain=(+nightly)
fi
target="$(rustc "${toolchain[@]}" -vV | sed -n 's/^host: //p')"

# --target keeps these flags off the build scripts and the derive.
export RUSTFLAGS="-C passes=sancov-module -C llvm-args=-sanitizer-coverage-level=4 \
-C llvm-args=-sanitizer-coverage-inline-8bit-counters -C llvm-args=-sanitizer-coverage-pc-table \
-C llvm-args=-sanitizer-coverage-trace-compares -C debug-assertions -C overflow-checks \
-C link-arg=$runtime -C link-arg=-lstdc++"
CARGO_TARGET_DIR="$out/target" cargo "${toolchain[@]}" build --quiet --release --target "$target" \
  -p calculator --features libfuzzer --bin fuzz_calculator
unset RUSTFLAGS
fuzzer="$out/target/$target/release/fuzz_calculator"

rm -rf "$out/corpus" "$out/crashes"
mkdir -p "$out/corpus" "$out/crashes"
echo "fuzzing the calculator for at most $seconds s ($(rustc "${toolchain[@]}" --version), $(basename "$runtime"))"
started=$(date +%s%N)
set +e
"$fuzzer" -seed=1 -max_total_time="$seconds" -artifact_prefix="$out/crashes/" \
  "$out/corpus" examples/calculator/fuzz/corpus >"$out/fuzz.log" 2>&1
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
CALCULATOR_CORPUS="$out/corpus" CALCULATOR_CRASHES="$out/crashes" \
  cargo test -p calculator --test fuzz_inputs
