#!/bin/bash -eu
# The build script of an OSS-Fuzz project, or of ClusterFuzzLite
# (.clusterfuzzlite/build.sh), for a Rust crate whose fuzz targets are in
# fuzz/ as scripts/fuzz.sh makes them. The builder runs it in the crate's
# root (the Dockerfile's WORKDIR) with its conventions: $SRC the sources,
# $OUT where the fuzz targets go, $CC, $CXX, $CFLAGS and $CXXFLAGS for code
# of the target, $LIB_FUZZING_ENGINE the fuzzing engine to link, $SANITIZER
# the sanitizer of this build. $VANTREL is the checkout of vantrel that
# holds scripts/fuzz.sh (default $SRC/vantrel).
#
# Each binary of fuzz/Cargo.toml goes to $OUT, with its corpus
# (fuzz/corpus/TARGET) as TARGET_seed_corpus.zip when it has one.

set -eu
VANTREL="${VANTREL:-$SRC/vantrel}"

# The derive runs inside the compiler, on the build machine: its C++ core is
# compiled for the host by vantrel_derive's build script, which must not
# take the target's sanitizer flags (the compiler would not load it).
unset CFLAGS CXXFLAGS

case "$SANITIZER" in
  address) export FUZZ_SANITIZER=address ;;  # needs the nightly toolchain, as OSS-Fuzz's Rust builder has
  undefined | none) ;;                       # safe Rust has no undefined behaviour to instrument
  coverage) export RUSTFLAGS="${RUSTFLAGS:-} -Cinstrument-coverage" ;;
  *) echo "build.sh: sanitizer '$SANITIZER' is not supported for Rust targets here" >&2; exit 1 ;;
esac

CARGO_TARGET_DIR="$PWD/fuzz/target" bash "$VANTREL/scripts/fuzz.sh" build
host="$(rustc ${FUZZ_TOOLCHAIN:-} -vV | sed -n 's/^host: //p')"
for target in $(sed -n '/^\[\[bin\]\]/,/^name/s/^name *= *"\(.*\)"/\1/p' fuzz/Cargo.toml); do
  cp "fuzz/target/$host/release/$target" "$OUT/"
  if [ -n "$(ls -A "fuzz/corpus/$target" 2>/dev/null)" ] && command -v zip >/dev/null; then
    (cd "fuzz/corpus/$target" && zip -q -r "$OUT/${target}_seed_corpus.zip" .)
  fi
done
