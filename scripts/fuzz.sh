#!/usr/bin/env bash
# Fuzz targets of a crate that uses vantrel, in the layout Rust's fuzzing
# tools share: a crate of their own in `fuzz/` beside the crate's
# Cargo.toml, which is its own workspace, so that `cargo build` and `cargo
# test` of the crate never build it; one binary per target in
# `fuzz/fuzz_targets/TARGET.rs`; the corpus in `fuzz/corpus/TARGET` and
# what the fuzzer finds in `fuzz/artifacts/TARGET`. Run from the crate's
# root (the folder of its Cargo.toml):
#
#   bash scripts/fuzz.sh add TARGET               # fuzz/ (the first time) and fuzz/fuzz_targets/TARGET.rs
#   bash scripts/fuzz.sh build [TARGET]           # builds one target, or every one
#   bash scripts/fuzz.sh run TARGET [CORPUS...] [-- LIBFUZZER-ARGS...]
#
# `run` builds the target, then runs it on fuzz/corpus/TARGET (or the
# folders named), writing crashes to fuzz/artifacts/TARGET/; the arguments
# after `--` go to libFuzzer (`-max_total_time=60`, `-runs=N`, `-help=1`).
#
# A target is compiled by rustc with libFuzzer's coverage instrumentation
# (sanitizer coverage, the flags below), `--cfg fuzzing`, debug assertions
# and overflow checks, in the release profile, for the host given as
# `--target` so that none of it reaches build scripts or the derive; it is
# linked against the libFuzzer runtime of the installed clang, found with
# `clang -print-resource-dir` (CLANG names another clang; Debian:
# `apt-get install clang libclang-rt-N-dev`). `vantrel::fuzz_target!`
# defines libFuzzer's entry, so no crate of the fuzzing ecosystem is needed.
# Under OSS-Fuzz or ClusterFuzzLite ($LIB_FUZZING_ENGINE set), the engine is
# the libFuzzer of their clang ($CC), or the library LIB_FUZZING_ENGINE names. Settings: FUZZ_TOOLCHAIN
# (`+nightly` when rustup has it, otherwise the current toolchain: the flags
# are stable ones), FUZZ_SANITIZER=address (nightly only: AddressSanitizer
# too), RUSTFLAGS (added after these flags), FUZZ_DIR (default `fuzz`),
# CARGO_TARGET_DIR (default `fuzz/target`).
set -euo pipefail

usage() {
  sed -n '/^#   bash/s/^#   //p' "$0" >&2
  exit 2
}

fuzz_dir="${FUZZ_DIR:-fuzz}"

# The package name of the crate whose root this is: the first `name` of its
# manifest, which cargo writes first under [package].
crate_name() {
  [ -f Cargo.toml ] || { echo "error: no Cargo.toml here: run from the crate's root" >&2; exit 1; }
  sed -n 's/^name *= *"\([^"]*\)".*/\1/p' Cargo.toml | head -n 1
}

# The crate's own dependency on vantrel, as seen from fuzz/: a relative path
# gains `../`; without one (the crate names no vantrel), the published crate.
vantrel_dependency() {
  local line
  line="$(grep -m 1 -E '^vantrel *=' Cargo.toml || true)"
  if [ -z "$line" ]; then
    echo 'vantrel = "0.1"'
  else
    sed -E 's#(path *= *")([^/"][^"]*")#\1../\2#' <<<"$line"
  fi
}

add_target() {  # TARGET
  local target="$1" name lib
  [[ "$target" =~ ^[A-Za-z_][A-Za-z0-9_-]*$ ]] || { echo "error: '$target' is not a target name" >&2; exit 2; }
  name="$(crate_name)"
  lib="${name//-/_}"
  mkdir -p "$fuzz_dir/fuzz_targets" "$fuzz_dir/corpus/$target" "$fuzz_dir/artifacts/$target"
  if [ ! -f "$fuzz_dir/Cargo.toml" ]; then
    cat > "$fuzz_dir/Cargo.toml" <<TOML
# The fuzz targets of $name: a crate of its own, and a workspace of its own,
# so that building and testing $name never builds them.
# Built and run by: bash scripts/fuzz.sh run TARGET
[package]
name = "$name-fuzz"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
$name = { path = ".." }
$(vantrel_dependency)

[workspace]
TOML
    printf '/target\n/Cargo.lock\n' > "$fuzz_dir/.gitignore"
  fi
  if grep -q "^name = \"$target\"$" "$fuzz_dir/Cargo.toml"; then
    echo "error: $fuzz_dir/Cargo.toml already has the target $target" >&2
    exit 1
  fi
  cat >> "$fuzz_dir/Cargo.toml" <<TOML

[[bin]]
name = "$target"
path = "fuzz_targets/$target.rs"
test = false
doc = false
bench = false
TOML
  if [ ! -f "$fuzz_dir/fuzz_targets/$target.rs" ]; then
    cat > "$fuzz_dir/fuzz_targets/$target.rs" <<RUST
#![no_main]

// Each input of the fuzzer is built into the closure's argument, of any type
// that implements vantrel::Vantrel and owns its data (a type of $lib
// that derives it); a panic is a crash.
vantrel::fuzz_target!(|input: Vec<u8>| {
    let _ = input; // call $lib here
});
RUST
  fi
  echo "added $fuzz_dir/fuzz_targets/$target.rs; run it with: bash $0 run $target"
}

toolchain=()
if [ -n "${FUZZ_TOOLCHAIN:-}" ]; then
  toolchain=("$FUZZ_TOOLCHAIN")
elif command -v rustup >/dev/null && rustup toolchain list 2>/dev/null | grep -q '^nightly'; then
  toolchain=(+nightly)
fi

# The libFuzzer runtime of the installed clang: in the folder
# `-print-runtime-dir` names (older layout: lib/linux, one archive per
# architecture; newer: lib/TRIPLE), else anywhere in its resource folder.
libfuzzer_runtime() {
  local clang="${CLANG:-clang}" arch="$1" dir found
  command -v "$clang" >/dev/null ||
    { echo "error: $clang is missing: the libFuzzer runtime comes with clang (Debian: apt-get install clang libclang-rt-N-dev)" >&2; exit 1; }
  for dir in "$("$clang" -print-runtime-dir 2>/dev/null || true)" "$("$clang" -print-resource-dir)/lib"; do
    [ -d "$dir" ] || continue
    found="$(find "$dir" \( -name "libclang_rt.fuzzer-$arch.a" -o -path "*$arch*/libclang_rt.fuzzer.a" \) 2>/dev/null | sort | head -n 1)"
    [ -n "$found" ] && { echo "$found"; return; }
  done
  local major
  major="$("$clang" -dumpversion | cut -d. -f1)"
  echo "error: $clang ($("$clang" -print-resource-dir)) has no libFuzzer runtime for $arch: apt-get install libclang-rt-$major-dev" >&2
  exit 1
}

build_targets() {  # [TARGET]
  [ -f "$fuzz_dir/Cargo.toml" ] || { echo "error: no $fuzz_dir/Cargo.toml: add a target first (bash $0 add TARGET)" >&2; exit 1; }
  local host arch flags
  host="$(rustc "${toolchain[@]}" -vV | sed -n 's/^host: //p')"
  arch="${host%%-*}"
  flags="-Cpasses=sancov-module -Cllvm-args=-sanitizer-coverage-level=4 \
-Cllvm-args=-sanitizer-coverage-inline-8bit-counters -Cllvm-args=-sanitizer-coverage-pc-table \
-Cllvm-args=-sanitizer-coverage-trace-compares --cfg fuzzing -Cdebug-assertions -Coverflow-checks"
  case "${FUZZ_SANITIZER:-}" in
    "") ;;
    address)
      rustc "${toolchain[@]}" -vV | grep -q '^release: .*nightly' ||
        { echo "error: FUZZ_SANITIZER=address needs a nightly rustc (rustup toolchain install nightly)" >&2; exit 1; }
      flags="$flags -Zsanitizer=address" ;;
    *) echo "error: FUZZ_SANITIZER=$FUZZ_SANITIZER: only address is supported" >&2; exit 2 ;;
  esac
  # The engine: libFuzzer's runtime archive, the one of $CC under OSS-Fuzz
  # (whose LIB_FUZZING_ENGINE, -fsanitize=fuzzer, would have the clang
  # driver link its sanitizer runtimes too, beside rustc's); an engine that
  # LIB_FUZZING_ENGINE names as a library is linked as it is.
  local engine word
  case "${LIB_FUZZING_ENGINE:--fsanitize=fuzzer}" in
    -fsanitize=fuzzer)
      [ -n "${LIB_FUZZING_ENGINE:-}" ] && [ -z "${CLANG:-}" ] && CLANG="${CC:-clang}"
      engine="$(libfuzzer_runtime "$arch")"
      flags="$flags -Clink-arg=$engine" ;;
    *)
      engine="$LIB_FUZZING_ENGINE"
      for word in $LIB_FUZZING_ENGINE; do flags="$flags -Clink-arg=$word"; done ;;
  esac
  # libFuzzer is C++ and calls libm and libc; an older rustc names those
  # libraries before the link arguments, so they are named again after it.
  flags="$flags -Clink-arg=-lstdc++ -Clink-arg=-lm -Clink-arg=-lc ${RUSTFLAGS:-}"
  local which=(--bins)
  [ -n "${1:-}" ] && which=(--bin "$1")
  echo "fuzz: $(rustc "${toolchain[@]}" --version), libFuzzer: $engine" >&2
  (cd "$fuzz_dir" && RUSTFLAGS="$flags" cargo "${toolchain[@]}" build --release --target "$host" "${which[@]}")
  target_dir="$(cd "$fuzz_dir" && cd "${CARGO_TARGET_DIR:-target}" && pwd)/$host/release"
}

run_target() {  # TARGET [CORPUS...] [-- ARGS...]
  local target="$1"
  shift
  local corpora=() args=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
      shift
      args=("$@")
      break
    fi
    corpora+=("$1")
    shift
  done
  build_targets "$target"
  mkdir -p "$fuzz_dir/artifacts/$target"
  if [ "${#corpora[@]}" -eq 0 ]; then
    mkdir -p "$fuzz_dir/corpus/$target"
    corpora=("$fuzz_dir/corpus/$target")
  fi
  # A later -artifact_prefix among the arguments wins over this one.
  exec "$target_dir/$target" -artifact_prefix="$fuzz_dir/artifacts/$target/" "${args[@]}" "${corpora[@]}"
}

case "${1:-}" in
  add) [ $# -eq 2 ] || usage; add_target "$2" ;;
  build) [ $# -le 2 ] || usage; build_targets "${2:-}" ;;
  run) [ $# -ge 2 ] || usage; shift; run_target "$@" ;;
  *) usage ;;
esac
