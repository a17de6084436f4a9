#!/usr/bin/env bash
# The stack one nesting level takes, for a recursive enum through Box, a tree
# of Vec children and a list through Option<Box<_>>, built by the runtime of
# the working tree (bench/runtime-cost/stack.rs), in a debug and an
# optimised build: the figures behind the default nesting limit.
#
#   bash bench/runtime-cost/stack.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/env.sh"
export CARGO_BUILD_JOBS="${CARGO_BUILD_JOBS:-4}"
dir="$root/build/runtime-cost/stack"
mkdir -p "$dir/src"
cp "$here/stack.rs" "$dir/src/main.rs"
cat >"$dir/Cargo.toml" <<TOML
[package]
name = "runtime_stack"
version = "0.1.0"
edition = "2021"
publish = false

[dependencies]
vantrel = { path = "$root/rust/vantrel" }

[workspace]
TOML
for profile in dev release; do
  echo "== $profile"
  (cd "$dir" && CARGO_TARGET_DIR="$dir/target" cargo run --offline -q --profile "$profile")
done
