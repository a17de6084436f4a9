#!/usr/bin/env bash
# The property runner's speed against an earlier revision's: this
# benchmark's program (the working tree's bench/check/src/main.rs) is built
# against REV's runtime crate and against the working tree's, and run in
# turns in its `throughput` mode (cases per second of the small struct and
# of a Vec<u16>, and with saved failures on), ROUNDS times; then, when
# valgrind is there, each side's instruction count of one run of 100 000
# cases of the small struct (`once struct 100000`), repeatable where the
# machine is busy.
#
#   bash bench/check/compare.sh [REV]   # REV defaults to 23b9a05
#   ROUNDS=3 bash bench/check/compare.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rev="${1:-23b9a05}"
rounds="${ROUNDS:-3}"
source "$root/scripts/env.sh"
scratch="$root/build/check-compare"
source "$root/scripts/runtime-revision.sh"

# build SIDE RUNTIME-DIR: the benchmark against that runtime, in its own
# target directory; prints the binary.
build() {
  local side=$1 runtime=$2 dir="$scratch/$1"
  mkdir -p "$dir/src"
  cp "$here/src/main.rs" "$dir/src/main.rs"
  sed "s|^vantrel = .*|vantrel = { path = \"$runtime\" }|" "$here/Cargo.toml" >"$dir/Cargo.toml"
  (cd "$dir" && CARGO_TARGET_DIR="$dir/target" cargo build --offline -q --release -j "${JOBS:-2}" >&2)
  echo "$dir/target/release/check-bench"
}

unpack_revision "$rev" "$scratch"
old_bin="$(build old "$old_runtime")"
new_bin="$(build new "$root/rust/vantrel")"

for round in $(seq "$rounds"); do
  echo "round $round: $rev ($commit)"
  "$old_bin" throughput | tail -n +2
  echo "round $round: working tree"
  "$new_bin" throughput | tail -n +2
done
if command -v valgrind >/dev/null; then
  for side in old new; do
    bin=$old_bin
    [ "$side" = new ] && bin=$new_bin
    count="$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" once struct 100000 2>&1 |
      sed -n 's/.*Collected : *//p')"
    echo "instructions, 100000 cases of struct { u16, u8 }: $side $count"
  done
fi
