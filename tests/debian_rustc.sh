#!/usr/bin/env bash
# Builds and tests the crates vantrel_derive and vantrel (and the
# subcommand cargo-vantrel) with Debian's own
# rustc and cargo (`apt-get install rustc cargo`), the oldest toolchain the
# crates support, from the repository as committed: the workspace's manifests
# and its Cargo.lock, which both this cargo and the current one read. The
# tests of vantrel_derive build and run a crate that uses the derive, with
# the same toolchain.
#
# The toolchain is called by its full path so that a rustup toolchain on PATH
# does not shadow it. `-j 1` builds the C++ core as one translation unit,
# the grouping that every other build here, with spare jobs, does not take.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

cargo=/usr/bin/cargo
export RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc
for tool in "$cargo" "$RUSTC" "$RUSTDOC"; do
  if [ ! -x "$tool" ]; then
    echo "error: $tool is missing: install Debian's toolchain with 'apt-get install rustc cargo'" >&2
    exit 1
  fi
done
unset RUSTUP_TOOLCHAIN
export PATH="/usr/bin:$PATH"
export CARGO_TARGET_DIR="${VANTREL_DEBIAN_TARGET_DIR:-$root/build/debian-rustc}"
echo "using $("$RUSTC" --version) and $("$cargo" --version)"

cd "$root"
"$cargo" build --offline --locked -j 1 -p vantrel_derive
"$cargo" test --offline --locked -p vantrel_derive -p vantrel -p cargo-vantrel
