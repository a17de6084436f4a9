#!/usr/bin/env bash
# `cargo vantrel` as a user gets it and uses it, with nothing of this
# repository but the packages: installed with `cargo install --path
# rust/cargo-vantrel` into a scratch root put on PATH, it runs in a scratch
# crate outside the repository that takes vantrel from the packaged crates
# (`cargo package`, unpacked as a vendored directory source, as the README's
# packaged use does it). There:
#
# - `cargo vantrel fuzz add t` makes the fuzz crate; `cargo build` and
#   `cargo test` of the crate still pass and build no fuzz target;
# - `cargo vantrel fuzz run t -- -max_total_time=...` finds the planted
#   crash, saved in fuzz/artifacts/t; `tmin` shrinks it, `cmin` keeps the
#   corpus's coverage in fewer inputs, `list` names the target;
# - `cargo vantrel fuzz replay t CRASH` prints the failing value and the
#   panic without libFuzzer, and fails;
# - `cargo vantrel fuzz save t CRASH --to FILE` makes it a saved failure that
#   the crate's `vantrel::check` test replays first, and fails on;
# - `cargo vantrel expand` prints what the derive writes for the crate's
#   types, read from src/lib.rs through its `mod` declarations, and says so
#   for a file that derives nothing; on examples/expand it prints what the
#   CMake build of vantrel-expand prints, when the suite has built one.
#
# Then `fuzz add` in a crate for each documented way of depending on
# vantrel: by registry version (crates-io replaced by the packages in a
# configuration above the crate, as a registry serves them), by path and
# version with a [patch] of the derive (which the fuzz crate must copy, its
# path made relative to fuzz/), and from a vendored directory source of the
# crate's own: each fuzz crate builds, instrumented and linked to libFuzzer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/cargo-vantrel"
rm -rf "$work"
mkdir -p "$work"
# The user's crates live outside the repository.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/cargo-vantrel-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export CARGO_NET_OFFLINE=true
unset CARGO_TARGET_DIR

fail() { echo "cargo vantrel: $*" >&2; exit 1; }
log_fail() {  # LOG MESSAGE
  tail -n 40 "$1" >&2
  fail "$2"
}

cd "$root"
CARGO_TARGET_DIR="$work/install-target" cargo install --offline --locked --quiet -j "${JOBS:-2}" \
  --path rust/cargo-vantrel --root "$work/root" > "$work/install.log" 2>&1 ||
  log_fail "$work/install.log" "cargo install --path rust/cargo-vantrel failed"
[ -x "$work/root/bin/cargo-vantrel" ] || fail "cargo install put no cargo-vantrel in $work/root/bin"
export PATH="$work/root/bin:$PATH"
cargo vantrel --help | grep -q 'cargo vantrel <command>' || fail "cargo vantrel --help does not print the usage"
for command in add run replay save; do
  cargo vantrel fuzz "$command" --help | grep -q "^usage: cargo vantrel fuzz $command" ||
    fail "cargo vantrel fuzz $command --help does not print its usage"
done

# The packages, unpacked as a directory source (vendor/ of a crate).
CARGO_TARGET_DIR="$work/package-target" cargo package --offline --allow-dirty --no-verify --quiet \
  -p vantrel_derive -p vantrel > "$work/package.log" 2>&1 || log_fail "$work/package.log" "cargo package failed"
vendor() {  # DIR: the packages unpacked into DIR, each with the checksum file cargo expects
  mkdir -p "$1"
  for crate in "$work"/package-target/package/vantrel*-0.1.0.crate; do
    tar -xzf "$crate" -C "$1"
    printf '{"files":{},"package":"%s"}\n' "$(sha256sum "$crate" | cut -d' ' -f1)" \
      > "$1/$(basename "$crate" .crate)/.cargo-checksum.json"
  done
}

user_crate() {  # DIR DEPENDENCY-LINES...: a crate `spans` with a planted overflow and tests of its own
  local dir="$1"
  shift
  mkdir -p "$dir/src" "$dir/tests"
  {
    printf '[package]\nname = "spans"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n'
    printf '%s\n' "$@"
    printf '\n[workspace]\n'
  } > "$dir/Cargo.toml"
  cat > "$dir/src/lib.rs" <<'RUST'
mod span;
pub mod empty;
pub use span::{end, Span};

#[test]
fn a_span_ends_after_it_starts() {
    assert_eq!(end(Span { start: 10, len: 5 }), 15);
}
RUST
  cat > "$dir/src/empty.rs" <<'RUST'
//! Nothing here derives Vantrel.
#[derive(Debug)]
pub struct Plain;
RUST
  cat > "$dir/src/span.rs" <<'RUST'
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
RUST
  # A property over the bug, run only when asked (it would find the bug).
  cat > "$dir/tests/spans.rs" <<'RUST'
#[test]
#[ignore]
fn spans_end() {
    vantrel::check(|span: spans::Span| {
        assert!(spans::end(span) >= span.start);
    });
}
RUST
}

fuzz_target() {  # DIR: the target t, over the planted bug
  cat > "$1/fuzz/fuzz_targets/t.rs" <<'RUST'
#![no_main]
use spans::Span;

vantrel::fuzz_target!(|span: Span| {
    assert!(spans::end(span) >= span.start);
});
RUST
}

# The main crate: vendored packages, as the README's packaged use has them.
app="$scratch/app"
user_crate "$app" 'vantrel = "0.1"'
vendor "$app/vendor"
mkdir -p "$app/.cargo"
printf '[source.crates-io]\nreplace-with = "vendored"\n\n[source.vendored]\ndirectory = "vendor"\n' > "$app/.cargo/config.toml"
cd "$app"
cargo vantrel fuzz add t > "$work/add.log" 2>&1 || log_fail "$work/add.log" "cargo vantrel fuzz add t failed"
fuzz_target "$app"
[ -f fuzz/Cargo.toml ] && [ -d fuzz/corpus/t ] && [ -d fuzz/artifacts/t ] ||
  fail "fuzz add did not make fuzz/Cargo.toml, fuzz/corpus/t and fuzz/artifacts/t"
[ "$(cargo vantrel fuzz list)" = t ] || fail "fuzz list does not name the target t alone"
if cargo vantrel fuzz add t > /dev/null 2>&1; then fail "a second fuzz add t did not fail"; fi

cargo build > "$work/build.log" 2>&1 || log_fail "$work/build.log" "cargo build of the crate fails once it has a fuzz target"
cargo test > "$work/test.log" 2>&1 || log_fail "$work/test.log" "cargo test of the crate fails once it has a fuzz target"
grep -q 'a_span_ends_after_it_starts ... ok' "$work/test.log" || log_fail "$work/test.log" "the crate's own test did not run"
if grep -q 'spans-fuzz' "$work/build.log" "$work/test.log"; then
  fail "cargo build or cargo test of the crate built the fuzz crate"
fi

set +e
cargo vantrel fuzz run t -- -seed=1 -max_total_time=60 > "$work/fuzz.log" 2>&1
status=$?
set -e
crash="$(ls fuzz/artifacts/t/crash-* 2>/dev/null | head -n 1 || true)"
[ "$status" -ne 0 ] && [ -n "$crash" ] || log_fail "$work/fuzz.log" "fuzz run found no crash (exit status $status)"
grep -q 'attempt to add with overflow' "$work/fuzz.log" || log_fail "$work/fuzz.log" "the crash is not the planted one"
echo "cargo vantrel: installed by cargo install --path; in a crate of vendored packages, fuzz add t leaves cargo build and cargo test passing, and fuzz run finds the planted crash ($(basename "$crash"))"

set +e
cargo vantrel fuzz replay t "$crash" > "$work/replay.log" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || log_fail "$work/replay.log" "fuzz replay of the crash exited $status, not 1"
grep -q '^value: Span { start: [0-9]*, len: [0-9]* }$' "$work/replay.log" ||
  log_fail "$work/replay.log" "fuzz replay does not print the failing span"
grep -q 'attempt to add with overflow' "$work/replay.log" || log_fail "$work/replay.log" "fuzz replay does not print the panic"
grep -q 'libFuzzer\|INFO: Seed' "$work/replay.log" && log_fail "$work/replay.log" "fuzz replay ran libFuzzer"
value="$(sed -n 's/^value: //p' "$work/replay.log")"
echo "cargo vantrel: fuzz replay prints the crash's value, $value, and its panic, without libFuzzer"

cargo vantrel fuzz tmin t "$crash" -- -runs=2000 > "$work/tmin.log" 2>&1 || log_fail "$work/tmin.log" "fuzz tmin failed"
ls fuzz/artifacts/t/minimized-from-* > /dev/null 2>&1 || log_fail "$work/tmin.log" "fuzz tmin left no minimized crash"
# The run may stop at its crash before it keeps any input: cmin gets a few
# inputs of its own, of which it keeps at least one.
printf 'ab' > fuzz/corpus/t/seed-a
printf '\001\002\003' > fuzz/corpus/t/seed-b
printf '\001\002\003\004\005\006' > fuzz/corpus/t/seed-c
cargo vantrel fuzz cmin t > "$work/cmin.log" 2>&1 || log_fail "$work/cmin.log" "fuzz cmin failed"
[ -n "$(ls fuzz/corpus/t)" ] || log_fail "$work/cmin.log" "fuzz cmin emptied the corpus"

saved=tests/vantrel-regressions/spans-spans_end.txt
cargo vantrel fuzz save t "$crash" --to "$saved" > "$work/save.log" 2>&1 || log_fail "$work/save.log" "fuzz save failed"
hex="$(od -An -v -tx1 "$crash" | tr -d ' \n')"
grep -qx "$hex # \[not shrunk\] $value" "$saved" || { cat "$saved" >&2; fail "fuzz save wrote no line '$hex # [not shrunk] $value'"; }
set +e
VANTREL_CASES=1 cargo test --test spans -- --ignored > "$work/saved-test.log" 2>&1
status=$?
set -e
[ "$status" -ne 0 ] && grep -q 'attempt to add with overflow' "$work/saved-test.log" &&
  grep -q "$saved" "$work/saved-test.log" ||
  log_fail "$work/saved-test.log" "the test did not fail on the input that fuzz save saved"
echo "cargo vantrel: fuzz save puts the crash in $saved, which vantrel::check replays and fails on"

cargo vantrel expand > "$work/expand.log" 2> "$work/expand.err" || log_fail "$work/expand.err" "cargo vantrel expand failed"
grep -q 'impl.*vantrel :: Vantrel.*for Span' "$work/expand.log" ||
  log_fail "$work/expand.log" "cargo vantrel expand did not print the derive of Span (src/span.rs, through mod span)"
[ ! -s "$work/expand.err" ] || log_fail "$work/expand.err" "cargo vantrel expand of the crate wrote to stderr"
cargo vantrel expand --pretty --type Span > "$work/expand-pretty.log" 2>&1 || log_fail "$work/expand-pretty.log" "expand --pretty --type Span failed"
grep -q '^// Span at src/span.rs:4$' "$work/expand-pretty.log" || log_fail "$work/expand-pretty.log" "expand --pretty heads Span otherwise"
cargo vantrel expand src/empty.rs > "$work/empty.log" 2>&1 || log_fail "$work/empty.log" "expand of a file with no derive failed"
grep -q 'no type derives Vantrel in src/empty.rs' "$work/empty.log" || log_fail "$work/empty.log" "expand of src/empty.rs does not say that nothing derives Vantrel"
# The same tool as vantrel-expand: byte for byte what the CMake build of it
# prints, when the suite has built one (build/gcc).
cmake_tool="$root/build/gcc/tools/vantrel-expand"
if [ -x "$cmake_tool" ]; then
  (cd "$root" && cargo vantrel expand --pretty examples/expand/ast.rs) > "$work/ast.rs" ||
    fail "cargo vantrel expand failed on examples/expand/ast.rs"
  (cd "$root" && "$cmake_tool" --pretty examples/expand/ast.rs) | cmp - "$work/ast.rs" ||
    fail "cargo vantrel expand and $cmake_tool print different expansions of examples/expand/ast.rs"
fi
echo "cargo vantrel: expand prints the derive of the crate's Span (read through mod span), and says so of a file that derives nothing"

# The documented ways to depend on vantrel: each fuzz crate builds. They
# share a target folder (the same packages build once).
export CARGO_TARGET_DIR="$work/forms-target"
forms() {  # NAME: a crate of the form NAME, with its target t added
  local dir="$scratch/forms/$1/spans"
  case "$1" in
    registry)
      user_crate "$dir" 'vantrel = "0.1"'
      vendor "$scratch/forms/$1/registry"
      mkdir -p "$scratch/forms/$1/.cargo"
      printf '[source.crates-io]\nreplace-with = "packages"\n\n[source.packages]\ndirectory = "registry"\n' \
        > "$scratch/forms/$1/.cargo/config.toml" ;;
    path-and-patch)
      user_crate "$dir" 'vantrel = { path = "vendor/vantrel-0.1.0", version = "0.1" }' '' \
        '[patch.crates-io]' 'vantrel_derive = { path = "vendor/vantrel_derive-0.1.0" }'
      vendor "$dir/vendor" ;;
    vendored)
      user_crate "$dir" 'vantrel = "0.1"'
      vendor "$dir/vendor"
      mkdir -p "$dir/.cargo"
      printf '[source.crates-io]\nreplace-with = "vendored"\n\n[source.vendored]\ndirectory = "vendor"\n' > "$dir/.cargo/config.toml" ;;
  esac
  (cd "$dir" && cargo vantrel fuzz add t && cargo vantrel fuzz build t) > "$work/form-$1.log" 2>&1 ||
    log_fail "$work/form-$1.log" "the fuzz crate of a crate that depends on vantrel by $1 does not build"
  ls "$CARGO_TARGET_DIR"/*/release/t > /dev/null 2>&1 || fail "the fuzz build of the $1 form made no binary t"
  rm -f "$CARGO_TARGET_DIR"/*/release/t
}
for form in registry path-and-patch vendored; do
  forms "$form"
done
grep -qx 'vantrel_derive = { path = "../vendor/vantrel_derive-0.1.0" }' "$scratch/forms/path-and-patch/spans/fuzz/Cargo.toml" ||
  { cat "$scratch/forms/path-and-patch/spans/fuzz/Cargo.toml" >&2; fail "fuzz add did not copy the crate's [patch] with its path made relative to fuzz/"; }
echo "cargo vantrel: fuzz add makes a fuzz crate that builds for a crate taking vantrel by registry version, by path and version with a [patch], and from a vendored directory source"
