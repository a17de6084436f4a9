#!/usr/bin/env bash
# Packages the workspace with `cargo package --workspace` (which builds each
# package on its own, as cargo verifies a package before publishing it:
# vantrel_derive, vantrel, vantrel-expand and cargo-vantrel, and the examples and tests,
# which are not to be published but package all the same), then builds and
# runs a crate of a user's (tests/packaged/main.rs) that depends on the
# library crates as on published crates: the unpacked .crate files serve as
# its registry through a directory source, the recipe of the README's
# packaged use, so nothing of the repository but what the packages carry is
# used.
#
# Debian's cargo (1.65, with rustc 1.63) then builds the same crate from the
# same packages, through the directory source and by path, and from packages
# that it made itself: those it reads without a warning; of the current
# cargo's, used by path, it warns of `package.autolib` alone, a key that the
# current cargo writes into every packaged manifest and older ones do not
# know (they ignore it; no setting of the manifest keeps it out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/packaged"
rm -rf "$work"
mkdir -p "$work"
export CARGO_TARGET_DIR="$work/target"

fail() { echo "packaged crates: $*" >&2; exit 1; }

registry() {  # CRATE-FOLDER REGISTRY: unpacks every .crate of the folder as a directory source
  mkdir -p "$2"
  for crate in "$1"/*.crate; do
    tar -xzf "$crate" -C "$2"
    printf '{"files":{},"package":"%s"}\n' "$(sha256sum "$crate" | cut -d' ' -f1)" \
      > "$2/$(basename "$crate" .crate)/.cargo-checksum.json"
  done
}

user_crate() {  # FOLDER FORM DIR: a crate of a user's, reading the packages unpacked in DIR
  # through a directory source (FORM `registry`) or by path and version (`path`)
  mkdir -p "$1/src" "$1/.cargo"
  cat > "$1/Cargo.toml" <<'TOML'
[package]
name = "packaged_user"
version = "0.0.0"
edition = "2021"
publish = false

[workspace]

TOML
  if [ "$2" = registry ]; then
    printf '[dependencies]\nvantrel = "0.1"\n' >> "$1/Cargo.toml"
    cat > "$1/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$3"
TOML
  else
    cat >> "$1/Cargo.toml" <<TOML
[dependencies]
vantrel = { path = "$3/vantrel-0.1.0", version = "0.1" }

[patch.crates-io]
vantrel_derive = { path = "$3/vantrel_derive-0.1.0" }
TOML
  fi
  cp "$root/tests/packaged/main.rs" "$1/src/main.rs"
}

cd "$root"
cargo package --workspace --offline --allow-dirty --quiet -j "${JOBS:-2}" > "$work/package.log" 2>&1 ||
  { cat "$work/package.log" >&2; fail "cargo package --workspace failed"; }
for name in vantrel_derive vantrel vantrel-expand cargo-vantrel calculator showcase vantrel_e2e; do
  [ -f "$CARGO_TARGET_DIR/package/$name-0.1.0.crate" ] || fail "cargo package --workspace made no $name-0.1.0.crate"
done
mkdir -p "$work/crates"
cp "$CARGO_TARGET_DIR"/package/vantrel*-0.1.0.crate "$work/crates/"
registry "$work/crates" "$work/registry"
user_crate "$work/app" registry "$work/registry"
(cd "$work/app" && cargo run --offline --quiet) || fail "the user's crate failed on the packaged crates"

debian_cargo=/usr/bin/cargo
if [ ! -x "$debian_cargo" ]; then
  echo "packaged crates: work with the current cargo; Debian's cargo is missing (apt-get install cargo rustc), not checked"
  exit 0
fi
debian() {  # CARGO-ARGS...: Debian's cargo and rustc, whatever rustup toolchain is on PATH
  env -u RUSTUP_TOOLCHAIN PATH="/usr/bin:$PATH" RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc \
    CARGO_TARGET_DIR="$work/debian-target" "$debian_cargo" "$@"
}
debian_run() {  # NAME FORM DIR: the user's crate in both forms, built and run by Debian's cargo; prints its warnings
  user_crate "$work/$1" "$2" "$3"
  (cd "$work/$1" && debian run --offline -j 1) > "$work/$1.log" 2>&1 ||
    { cat "$work/$1.log" >&2; fail "Debian's cargo failed on $1"; }
  grep -i '^warning' "$work/$1.log" || true
}

# The current cargo's packages: only what it writes and older cargos lack.
for form in registry path; do
  other="$(debian_run "debian-current-$form" "$form" "$work/registry" | grep -v 'unused manifest key: package.autolib' || true)"
  [ -z "$other" ] || fail "Debian's cargo warns on the packages of the current cargo ($form): $other"
done

# Packaged by Debian's cargo (vantrel depends on a vantrel_derive that no
# registry has yet, so nothing is verified here: the builds below are the
# check): read without a warning in both forms.
for name in vantrel_derive vantrel; do
  debian package --offline --allow-dirty --no-verify -p "$name" >> "$work/debian-package.log" 2>&1 ||
    { cat "$work/debian-package.log" >&2; fail "Debian's cargo cannot package $name"; }
done
mkdir -p "$work/debian-crates"
cp "$work/debian-target"/package/vantrel*-0.1.0.crate "$work/debian-crates/"
registry "$work/debian-crates" "$work/debian-registry"
for form in registry path; do
  warnings="$(debian_run "debian-own-$form" "$form" "$work/debian-registry")"
  [ -z "$warnings" ] || fail "Debian's cargo warns on the packages it made ($form): $warnings"
done
echo "packaged crates: cargo package --workspace works; the packaged crates serve a user's crate through a directory source and by path, with the current cargo and with Debian's, which warns of nothing on its own packages and of package.autolib alone on the current cargo's"
