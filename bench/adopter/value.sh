#!/usr/bin/env bash
# Values built by the derive's code against the same reads written by hand
# (bench/adopter/value: eight scalars; a u16, a String and a Vec<u16>; an enum
# of three variants), each method, release build. ROUNDS (default 3) runs.
#
#   bash bench/adopter/value.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/value"
export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-$here/../../build/adopter-value}"
cargo build --offline --release --quiet
echo "$(rustc --version)"
for round in $(seq "${ROUNDS:-3}"); do
  echo "run $round"
  "$CARGO_TARGET_DIR/release/adopter_value"
done
