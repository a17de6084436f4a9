#!/usr/bin/env bash
# The property runner's benchmark, release build: see bench/README.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/env.sh"
CARGO_TARGET_DIR="$root/build/bench-check" cargo run --quiet --release --offline -j 4 \
  --manifest-path "$root/bench/check/Cargo.toml" -- "$@"
