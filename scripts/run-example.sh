#!/usr/bin/env bash
# The main job, from a fresh machine: builds the C++ core and the crates, runs
# the example crate (values built from fixed byte strings), then shows what
# the derive writes for one of its types and for the example source of
# examples/expand/ with `vantrel-expand --pretty`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/env.sh

echo "== building the C++ core and vantrel-expand"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C build/release vantrel-expand >/dev/null

echo "== cargo run -p showcase"
cargo run --quiet --release -p showcase

echo
echo "== build/release/tools/vantrel-expand --pretty --type Bounded examples/showcase/src/main.rs"
build/release/tools/vantrel-expand --pretty --type Bounded examples/showcase/src/main.rs

echo
echo "== build/release/tools/vantrel-expand --pretty examples/expand/ast.rs"
build/release/tools/vantrel-expand --pretty examples/expand/ast.rs
