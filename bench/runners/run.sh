#!/usr/bin/env bash
# vantrel::check against proptest and quickcheck on planted bugs, release
# build: see bench/README.md.
#
#   bash bench/runners/run.sh [--runs N] [--only TEXT] [--values]
#   VANTREL_CRATE=/path/to/rust/vantrel bash bench/runners/run.sh ...
#
# VANTREL_CRATE measures the runner of another checkout's crate (this
# repository's by default); the build then lives in that checkout's build/.
# proptest and quickcheck are Debian's packages, installed here when absent
# and read through the directory source of .cargo/config.toml, offline.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/env.sh"

crate="$(cd "${VANTREL_CRATE:-$root/rust/vantrel}" && pwd)"
[ -f "$crate/Cargo.toml" ] || { echo "run.sh: no crate at $crate" >&2; exit 2; }
bash "$root/scripts/install-packages.sh" librust-proptest-dev librust-quickcheck-dev >&2

# A manifest of its own per crate measured, beside which cargo finds the
# directory source.
checkout="$(cd "$crate/../.." && pwd)"
work="$checkout/build/bench-runners"
mkdir -p "$work/.cargo"
cp "$here/.cargo/config.toml" "$work/.cargo/config.toml"
sed "s|^vantrel = .*|vantrel = { path = \"$crate\" }|" "$here/Cargo.toml" >"$work/Cargo.toml"
ln -sfn "$here/src" "$work/src"
echo "measuring the runner of $crate" >&2

# Debian's proptest builds without its `std` feature only with the
# `core_intrinsics` gate: allowed for that crate alone.
cd "$work"
RUSTC_BOOTSTRAP=proptest CARGO_TARGET_DIR="$work/target" \
  cargo run --quiet --release --offline -j "${JOBS:-2}" -- "$@"
