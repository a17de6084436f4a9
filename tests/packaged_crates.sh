#!/usr/bin/env bash
# Packages vantrel_derive and vantrel with `cargo package` (which builds each
# package on its own, as cargo verifies a package before publishing it), then
# builds and runs a crate of a user's (tests/packaged/main.rs) that depends on
# them as on published crates: the unpacked .crate files serve as its
# registry, so nothing of the repository but what the packages carry is used.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/packaged"
rm -rf "$work"
mkdir -p "$work/registry" "$work/app/src" "$work/app/.cargo"
export CARGO_TARGET_DIR="$work/target"

cd "$root"
cargo package --offline --allow-dirty --quiet -p vantrel_derive -p vantrel

for crate in "$CARGO_TARGET_DIR"/package/*.crate; do
  tar -xzf "$crate" -C "$work/registry"
  dir="$work/registry/$(basename "$crate" .crate)"
  printf '{"files":{},"package":"%s"}\n' "$(sha256sum "$crate" | cut -d' ' -f1)" > "$dir/.cargo-checksum.json"
done

cat > "$work/app/Cargo.toml" <<'TOML'
[package]
name = "packaged_user"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vantrel = "0.1"

[workspace]
TOML
cat > "$work/app/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$work/registry"
TOML
cp "$root/tests/packaged/main.rs" "$work/app/src/main.rs"
cd "$work/app"
cargo run --offline --quiet
