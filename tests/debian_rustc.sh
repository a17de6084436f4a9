#!/usr/bin/env bash
# Builds and tests the crates vantrel_derive and vantrel with Debian's own
# rustc and cargo (`apt-get install rustc cargo`), the oldest toolchain the
# crates support, then compiles and runs a small crate that uses the derive.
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

mkdir -p "$work/check/src"
cat > "$work/check/Cargo.toml" <<'TOML'
[package]
name = "vantrel_debian_check"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vantrel = { path = "../rust/vantrel" }
TOML
cat > "$work/check/src/main.rs" <<'RUST'
#![allow(dead_code)]
use vantrel::{Unstructured, Vantrel};

#[derive(Vantrel, Debug, PartialEq)]
struct Pair {
    a: u8,
    b: u16,
}

#[derive(Vantrel, Debug)]
enum Shape<'a, T> {
    Dot,
    Line(T, T),
    Named { name: &'a str, #[vantrel(default)] weight: u32 },
}

#[derive(Vantrel, Debug)]
struct Tree {
    children: Vec<Tree>,
}

fn main() {
    let mut u = Unstructured::new(&[1, 2, 3]);
    assert_eq!(Pair::vantrel(&mut u).unwrap(), Pair { a: 1, b: 0x0302 });
    let shape = Shape::<u8>::vantrel(&mut Unstructured::new(&[0xFF; 8])).unwrap();
    let tree = Tree::vantrel_take_rest(Unstructured::new(&[5, 0, 0, 0, 1, 2])).unwrap();
    println!("{:?} {:?} {:?}", shape, tree, Pair::size_hint(0));
}
RUST

for crate in vantrel_derive vantrel; do
  echo "== $crate"
  "$cargo" test --offline --manifest-path "$work/rust/$crate/Cargo.toml"
done
echo "== a crate using the derive"
"$cargo" run --offline --manifest-path "$work/check/Cargo.toml"
