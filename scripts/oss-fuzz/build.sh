#!/bin/bash -eu
# The build script of an OSS-Fuzz project, or of ClusterFuzzLite
# (.clusterfuzzlite/build.sh), for a Rust crate whose fuzz targets are in
# fuzz/ as `cargo vantrel fuzz add` makes them. The builder runs it in the
# crate's root (the Dockerfile's WORKDIR) with its conventions: $SRC the
# sources, $OUT where the fuzz targets go, $WORK a scratch folder, $CC,
# $CXX, $CFLAGS and $CXXFLAGS for code of the target, $LIB_FUZZING_ENGINE
# the fuzzing engine to link, $SANITIZER the sanitizer of this build.
#
# `cargo vantrel` builds the targets: the one on PATH when there is one,
# else it is installed into $WORK/cargo-vantrel, from $VANTREL (a checkout
# of vantrel, or an unpacked package of cargo-vantrel) when that is set,
# else from the registry by name (`cargo install cargo-vantrel`).
#
# Each binary of fuzz/Cargo.toml goes to $OUT, with its corpus
# (fuzz/corpus/TARGET) as TARGET_seed_corpus.zip when it has one.

set -eu

# The derive runs inside the compiler, on the build machine: its C++ core is
# compiled for the host by vantrel_derive's build script, which must not
# take the target's sanitizer flags (the compiler would not load it).
unset CFLAGS CXXFLAGS

if ! command -v cargo-vantrel >/dev/null; then
  if [ -n "${VANTREL:-}" ]; then
    source=(--path "$VANTREL/rust/cargo-vantrel")
    [ -f "$VANTREL/Cargo.toml" ] && grep -q '^name = "cargo-vantrel"' "$VANTREL/Cargo.toml" && source=(--path "$VANTREL")
  else
    source=(cargo-vantrel)
  fi
  # Built as any tool is: none of the fuzzing flags.
  env -u RUSTFLAGS CARGO_TARGET_DIR="$WORK/cargo-vantrel/target" \
    cargo install --locked --root "$WORK/cargo-vantrel" "${source[@]}"
  export PATH="$WORK/cargo-vantrel/bin:$PATH"
fi

case "$SANITIZER" in
  address) sanitizer=address ;;      # needs the nightly toolchain, as OSS-Fuzz's Rust builder has
  undefined | none) sanitizer=none ;; # safe Rust has no undefined behaviour to instrument
  coverage) sanitizer=none; export RUSTFLAGS="${RUSTFLAGS:-} -Cinstrument-coverage" ;;
  *) echo "build.sh: sanitizer '$SANITIZER' is not supported for Rust targets here" >&2; exit 1 ;;
esac

CARGO_TARGET_DIR="$PWD/fuzz/target" cargo vantrel fuzz build --sanitizer "$sanitizer"
host="$(rustc ${FUZZ_TOOLCHAIN:-} -vV | sed -n 's/^host: //p')"
for target in $(cargo vantrel fuzz list); do
  cp "fuzz/target/$host/release/$target" "$OUT/"
  if [ -n "$(ls -A "fuzz/corpus/$target" 2>/dev/null)" ] && command -v zip >/dev/null; then
    (cd "fuzz/corpus/$target" && zip -q -r "$OUT/${target}_seed_corpus.zip" .)
  fi
done
