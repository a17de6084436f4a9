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
source "$root/scripts/runtime-revision.sh"

unpack_revision "$rev" "$scratch"

for profile in dev release; do
  old="$(runtime_crate "$scratch/old" runtime_bounds "$here/main.rs" "$old_runtime" "$profile" -j "${JOBS:-2}")"
  new="$(runtime_crate "$scratch/new" runtime_bounds "$here/main.rs" "$root/rust/vantrel" "$profile" -j "${JOBS:-2}")"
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
