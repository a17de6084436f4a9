#!/usr/bin/env bash
# The shrinking challenge through vantrel::check, release build: see
# bench/README.md.
#
#   bash bench/shrinking/run.sh [--runs N] [--only TEXT] [--values]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/env.sh"
CARGO_TARGET_DIR="$root/build/bench-shrinking" cargo run --quiet --release --offline -j "${JOBS:-4}" \
  --manifest-path "$root/bench/shrinking/Cargo.toml" -- "$@"
