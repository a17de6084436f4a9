#!/usr/bin/env bash
# A fuzz target added the documented way to a crate of a user's that takes
# vantrel from a checkout by path: a scratch crate (a library with a
# planted overflow and a test of its own) gets a target with `cargo vantrel
# fuzz add` (the subcommand installed from rust/cargo-vantrel into
# build/tools, as scripts/fuzz.sh does), written like the README's; then
# `cargo build` and `cargo test` of the crate must pass, as they did before
# the target was added (the fuzz crate is not theirs to build), and `cargo
# vantrel fuzz run` must find the crash and save it in fuzz/artifacts/TARGET.
# The same crate is then built the way the OSS-Fuzz / ClusterFuzzLite
# template builds one (scripts/oss-fuzz/build.sh under their environment:
# $SRC, $OUT, $WORK, $CC, $CXX, $CFLAGS, $LIB_FUZZING_ENGINE, with no
# cargo-vantrel on PATH, which it installs from $VANTREL), and the binary it
# puts in $OUT must find the crash too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/fuzz-layout"
rm -rf "$work"
mkdir -p "$work/spans/src"
crate="$work/spans"
export CARGO_TARGET_DIR="$work/target"

fail() { echo "fuzz layout: $*" >&2; exit 1; }

cat > "$crate/Cargo.toml" <<TOML
[package]
name = "spans"
version = "0.1.0"
edition = "2021"

[dependencies]
vantrel = { path = "$root/rust/vantrel" }

[workspace]
TOML
cat > "$crate/src/lib.rs" <<'RUST'
use vantrel::Vantrel;

#[derive(Debug, Clone, Copy, PartialEq, Vantrel)]
pub struct Span {
    pub start: u16,
    pub len: u8,
}

/// Where a span ends; the planted bug: the sum overflows for a span that
/// ends past 65535, which panics where overflow is checked.
pub fn end(span: Span) -> u16 {
    span.start + u16::from(span.len)
}

#[test]
fn a_span_ends_after_it_starts() {
    assert_eq!(end(Span { start: 10, len: 5 }), 15);
}
RUST

CARGO_TARGET_DIR="$root/build/tools/target" cargo install --offline --locked --quiet \
  --path "$root/rust/cargo-vantrel" --root "$root/build/tools" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cargo install --path rust/cargo-vantrel failed"; }
path_before="$PATH"
export PATH="$root/build/tools/bin:$PATH"
cd "$crate"
cargo vantrel fuzz add fuzz_spans > "$work/add.log" 2>&1
cat > fuzz/fuzz_targets/fuzz_spans.rs <<'RUST'
#![no_main]
use spans::Span;

vantrel::fuzz_target!(|span: Span| {
    assert!(spans::end(span) >= span.start);
});
RUST
[ -f fuzz/Cargo.toml ] && [ -d fuzz/corpus/fuzz_spans ] && [ -d fuzz/artifacts/fuzz_spans ] ||
  fail "cargo vantrel fuzz add did not make fuzz/Cargo.toml, fuzz/corpus/fuzz_spans and fuzz/artifacts/fuzz_spans"

cargo build --offline > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "cargo build of the crate fails once it has a fuzz target"; }
cargo test --offline > "$work/test.log" 2>&1 || { cat "$work/test.log" >&2; fail "cargo test of the crate fails once it has a fuzz target"; }
grep -q 'a_span_ends_after_it_starts ... ok' "$work/test.log" || { cat "$work/test.log" >&2; fail "the crate's own test did not run"; }
if grep -q fuzz_spans "$work/build.log" "$work/test.log"; then
  fail "cargo build or cargo test of the crate built the fuzz target"
fi

# The fuzz crate's own target directory, as a user has it (fuzz/target).
unset CARGO_TARGET_DIR
set +e
cargo vantrel fuzz run fuzz_spans -- -seed=1 -max_total_time=60 > "$work/fuzz.log" 2>&1
status=$?
set -e
crash="$(ls fuzz/artifacts/fuzz_spans/crash-* 2>/dev/null | head -n 1 || true)"
[ "$status" -ne 0 ] && [ -n "$crash" ] || { tail -n 30 "$work/fuzz.log" >&2; fail "the fuzzer found no crash (exit status $status)"; }
grep -q 'attempt to add with overflow' "$work/fuzz.log" || { tail -n 30 "$work/fuzz.log" >&2; fail "the crash is not the planted one"; }
grep -q '^failing input: Span { start: [0-9]*, len: [0-9]* }' "$work/fuzz.log" ||
  { tail -n 30 "$work/fuzz.log" >&2; fail "the crash does not print the failing span"; }
echo "fuzz layout: with a target in fuzz/, cargo build and cargo test of the crate pass; cargo vantrel fuzz run found the planted crash ($(basename "$crash"))"

# The OSS-Fuzz / ClusterFuzzLite template, under the environment their
# builder sets for a libFuzzer build with AddressSanitizer (which Rust code
# gets from a nightly rustc, as their Rust builder has; without one, the
# build without a sanitizer).
sanitizer=none
if command -v rustup >/dev/null && rustup toolchain list 2>/dev/null | grep -q '^nightly'; then
  sanitizer=address
fi
mkdir -p "$work/out"
rm -rf "$crate/fuzz/target"
cp "$root/scripts/oss-fuzz/build.sh" "$work/build.sh"
(cd "$crate" && env PATH="$path_before" SRC="$work" OUT="$work/out" WORK="$work/oss-fuzz-work" VANTREL="$root" \
   CC=clang CXX=clang++ CFLAGS="-O1 -fno-omit-frame-pointer -gline-tables-only -fsanitize=address -fsanitize=fuzzer-no-link" \
   CXXFLAGS="-O1 -fno-omit-frame-pointer -gline-tables-only -fsanitize=address -fsanitize=fuzzer-no-link" \
   LIB_FUZZING_ENGINE="-fsanitize=fuzzer" SANITIZER="$sanitizer" FUZZING_ENGINE=libfuzzer ARCHITECTURE=x86_64 \
   bash "$work/build.sh") > "$work/oss-fuzz.log" 2>&1 || { cat "$work/oss-fuzz.log" >&2; fail "the OSS-Fuzz template's build.sh failed"; }
[ -x "$work/out/fuzz_spans" ] || fail "the OSS-Fuzz template put no fuzz_spans in \$OUT"
[ -x "$work/oss-fuzz-work/cargo-vantrel/bin/cargo-vantrel" ] || fail "the OSS-Fuzz template did not install cargo vantrel into \$WORK"
set +e
"$work/out/fuzz_spans" -seed=1 -max_total_time=60 -artifact_prefix="$work/out/" > "$work/oss-fuzz-run.log" 2>&1
status=$?
set -e
ls "$work"/out/crash-* > /dev/null 2>&1 && grep -q 'attempt to add with overflow' "$work/oss-fuzz-run.log" ||
  { tail -n 30 "$work/oss-fuzz-run.log" >&2; fail "the OSS-Fuzz build's target found no crash (exit status $status)"; }
echo "fuzz layout: the OSS-Fuzz template's build.sh installs cargo vantrel, builds the target into \$OUT (SANITIZER=$sanitizer), and it finds the crash"
