#!/usr/bin/env bash
# The cost of the runtime crate of the working tree against that of an
# earlier revision: one program (bench/runtime-cost/main.rs) that builds
# recursive types (through Box, Vec, Option<Box<_>>) and flat ones (a struct
# of eight scalars, a struct of a String, a Vec and a map, a Vec<u8>, a
# tuple) from 256 fixed pseudo-random inputs of 64 to 512 bytes, by each
# method, is compiled against each runtime (with the derive of the same
# revision) and the two are run in turns, ROUNDS times, so that the load of
# a shared machine falls on both alike. Prints per type the median over the
# rounds of each side's nanoseconds per value, per type and method, and their ratio new/old, and
# fails when the two sides built different things (their checksums differ).
#
#   bash bench/runtime-cost/run.sh [REV]          # REV defaults to 177d386
#   ROUNDS=15 PROFILE=dev bash bench/runtime-cost/run.sh
#
# PROFILE is cargo's profile: release (default) or dev (a debug build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rev="${1:-177d386}"
rounds="${ROUNDS:-10}"
profile="${PROFILE:-release}"
source "$root/scripts/env.sh"
export CARGO_BUILD_JOBS="${CARGO_BUILD_JOBS:-4}"
scratch="$root/build/runtime-cost"
source "$root/scripts/runtime-revision.sh"

unpack_revision "$rev" "$scratch"
old_bin="$(runtime_crate "$scratch/old" runtime_cost "$here/main.rs" "$old_runtime" "$profile")"
new_bin="$(runtime_crate "$scratch/new" runtime_cost "$here/main.rs" "$root/rust/vantrel" "$profile")"

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
for round in $(seq "$rounds"); do
  first=old second=new
  if [ $((round % 2)) -eq 0 ]; then first=new second=old; fi
  for side in $first $second; do
    bin=$old_bin
    [ "$side" = new ] && bin=$new_bin
    "$bin" | awk -v side="$side" '{ print side, $0 }' >>"$results"
  done
done

echo "runtime of $rev ($commit) against the working tree, $profile profile, medians of $rounds rounds, ns per value"
awk '
  { key = $2; v[$1 " " key] = v[$1 " " key] " " $3; sum[$1 " " key] = $4; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  function median(list,   a, k, i, j, t) {
    k = split(list, a, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    bad = 0
    printf "%-46s %10s %10s %8s\n", "type", "old", "new", "new/old"
    for (i = 1; i <= n; i++) {
      key = order[i]; o = median(v["old " key]); w = median(v["new " key])
      printf "%-46s %10.1f %10.1f %8.3f\n", key, o, w, w / o
      if (sum["old " key] != sum["new " key]) { printf "  %s: the two sides built different values\n", key; bad = 1 }
    }
    exit bad
  }
' "$results"
