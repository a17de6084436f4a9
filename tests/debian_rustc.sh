#!/usr/bin/env bash
# Builds and tests the crates vantrel_derive and vantrel with Debian's own
# rustc and cargo (`apt-get install rustc cargo`), the oldest toolchain the
# crates support. The tests of vantrel_derive build and run a crate that uses
# the derive, with the same toolchain.
#
# The toolchain is called by its full path so that a rustup toolchain on PATH
# does not shadow it. The crates are built from a copy outside the workspace:
# the workspace's Cargo.lock may come from a newer cargo in a format that
# this one cannot read.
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

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/rust"
cp -r "$root/src" "$work/src"
for crate in vantrel vantrel_derive; do
  tar -C "$root/rust" --exclude=target --exclude=Cargo.lock -cf - "$crate" | tar -C "$work/rust" -xf -
done

for crate in vantrel_derive vantrel; do
  echo "== $crate"
  "$cargo" test --offline --manifest-path "$work/rust/$crate/Cargo.toml"
done
