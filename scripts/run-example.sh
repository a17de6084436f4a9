#!/usr/bin/env bash
# The main job, from a fresh machine: installs what it needs (a C++ compiler,
# CMake, Ninja, and Debian's cargo when there is no rustup toolchain), builds
# vantrel-expand and the example crate, runs the example (values built from
# fixed byte strings), shows with `vantrel-expand --pretty` what the derive
# writes for one of its types, and writes what it writes for every type of
# examples/expand/ast.rs to a file (VERBOSE=1 prints it too).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
source scripts/steps.sh

build_expand() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF
  ninja -C build/release -j "$JOBS" vantrel-expand
}

step packages "Installing what the main job needs" bash scripts/install-packages.sh --for example
step expand "Building vantrel-expand (build/release)" build_expand
step showcase "Building the example crate (cargo build --release -p showcase)" \
  cargo build --release -p showcase

echo
echo "== cargo run --release -p showcase"
cargo run --quiet --release -p showcase

expand=build/release/tools/vantrel-expand
echo
echo "== $expand --pretty --type Bounded examples/showcase/src/main.rs"
"$expand" --pretty --type Bounded examples/showcase/src/main.rs

out=build/release/ast.expanded.rs
"$expand" --pretty examples/expand/ast.rs >"$out"
echo
echo "== $expand --pretty examples/expand/ast.rs"
if [ "${VERBOSE:-0}" = 1 ]; then
  cat "$out"
else
  echo "$(wc -l <"$out") lines, in $out"
fi
