#!/usr/bin/env bash
# The runtime's bounds, before and after: bench/runtime-bounds/main.rs built
# against the runtime crate of REV and of the working tree (each with the
# derive of its own revision), in a debug and an optimised build, one case
# per process: the size hint of a 40-variant recursive type, building
# Vec<HashSet<()>> and Vec<Option<[u8; 4096]>> from pseudo-random bytes
# (time and peak memory), and the stack of a chain of 16 structs between two
# pointers. See bench/README.md.
#
#   bash bench/runtime-bounds/run.sh [REV]      # REV defaults to 23b9a05
#
# The sizes of the inputs: OLD_SIZES for REV (whose cost grows with their
# square), NEW_SIZES for the working tree, in bytes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rev="${1:-23b9a05}"
old_sizes="${OLD_SIZES:-5000 10000 20000}"
new_sizes="${NEW_SIZES:-300000 1000000 3000000}"
source "$root/scripts/env.sh"
scratch="$root/build/runtime-bounds"
commit="$(git -C "$root" rev-parse --short "$rev^{commit}")"

# crate SIDE RUNTIME-DIR PROFILE: builds the program against that runtime;
# prints the binary.
crate() {
  local side=$1 runtime=$2 profile=$3 dir="$scratch/$1"
  mkdir -p "$dir/src"
  cp "$here/main.rs" "$dir/src/main.rs"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "runtime_bounds"
version = "0.1.0"
edition = "2021"
publish = false

[dependencies]
vantrel = { path = "$runtime" }

[workspace]
TOML
  (cd "$dir" && CARGO_TARGET_DIR="$dir/target" cargo build --offline -q -j "${JOBS:-2}" --profile "$profile" >&2)
  local out=$profile
  [ "$profile" = dev ] && out=debug
  echo "$dir/target/$out/runtime_bounds"
}

old_src="$scratch/src-$commit"
if [ ! -d "$old_src/rust/vantrel" ]; then
  rm -rf "$old_src"
  mkdir -p "$old_src"
  git -C "$root" archive "$commit" | tar -x -C "$old_src"
fi

for profile in dev release; do
  old="$(crate old "$old_src/rust/vantrel" "$profile")"
  new="$(crate new "$root/rust/vantrel" "$profile")"
  for side in old new; do
    bin=$old sizes=$old_sizes label="$rev ($commit)"
    [ "$side" = new ] && bin=$new sizes=$new_sizes label="working tree"
    echo "== $label, $profile"
    "$bin" size-hint
    for size in $sizes; do
      "$bin" sets "$size"
      "$bin" pages "$size"
    done
    "$bin" stack
  done
done
