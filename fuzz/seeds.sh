#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into DIR (one folder per
# target), from the project's own Rust inputs and the real-source corpus
# (fetched as the corpus tests fetch it), and the dictionaries beside them.
#   fuzz/seeds.sh BUILD_DIR DIR      (BUILD_DIR holds fuzz/make_seeds)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
dest="$2"
tests/corpus/fetch.sh build/corpus >/dev/null
rm -rf "$dest"
mkdir -p "$dest"
{ find examples tests/derive/fixtures tests/compile_fail tests/packaged tests/e2e -name '*.rs'
  find build/corpus/tree -name '*.rs'; } | sort | xargs "$build/fuzz/make_seeds" "$dest"
cp fuzz/rust.dict "$dest/rust.dict"
cat fuzz/wire.dict fuzz/rust.dict > "$dest/wire.dict"
