#!/usr/bin/env bash
# Sourced by run.sh and marginal.sh. make_registry DIR: a directory source in
# DIR that serves vantrel_derive, the floor derive and the syn-based derive
# of the same macro (syn-derive/) as published crates
# (each packaged with `cargo package` from the working tree and unpacked),
# beside Debian's packaged syn, quote and proc-macro2, so that a crate
# reading it builds both derives as a user's build does: as dependencies
# from a registry, which cargo compiles without incremental state, with
# warnings capped, and with the build-dependency profile's settings (no
# debug information for build scripts and proc macros), unlike a member of
# one's own workspace.
#
# registry_config DIR REGISTRY: a crate in DIR reads REGISTRY in place of
# crates.io.
make_registry() {
  local registry=$1 packages="$1.packages"
  rm -rf "$registry" "$packages"
  mkdir -p "$registry"
  (cd "$root" && cargo package -p vantrel_derive --offline --allow-dirty --no-verify -q \
      --target-dir "$packages") ||
    { echo "build-cost: cargo package of vantrel_derive failed" >&2; return 1; }
  local crate
  for crate in floor syn-derive; do
    (cd "$here/$crate" && cargo package --offline --allow-dirty --no-verify -q --target-dir "$packages") ||
      { echo "build-cost: cargo package of $crate failed" >&2; return 1; }
  done
  for crate in "$packages"/package/*.crate; do
    tar -xzf "$crate" -C "$registry"
    printf '{"files":{},"package":"%s"}\n' "$(sha256sum "$crate" | cut -d' ' -f1)" \
      >"$registry/$(basename "$crate" .crate)/.cargo-checksum.json"
  done
  local dep
  for dep in /usr/share/cargo/registry/*/; do
    ln -s "${dep%/}" "$registry/$(basename "$dep")"
  done
  rm -rf "$packages"
}

registry_config() {
  mkdir -p "$1/.cargo"
  cat >"$1/.cargo/config.toml" <<EOF
# Written by bench/build-cost: the packaged derives and Debian's crates in
# place of crates.io.
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$2"
EOF
}
