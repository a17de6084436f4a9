#!/usr/bin/env bash
# The notes that rustc adds, where it reads `#[diagnostic::...]` attributes
# (1.78 and later), to an error about a type that is not `Vantrel`: a scratch
# crate passes such a type to `vantrel::check`, and rustc's error must say
# how to get the trait and that `check` needs a type that owns its data.
# (Debian's rustc 1.63, which has no such attributes, builds the crate
# without them: tests/debian_rustc.sh.)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/diagnostic-hints"
rm -rf "$work"
mkdir -p "$work/src"
cat > "$work/Cargo.toml" <<TOML
[package]
name = "hints"
version = "0.0.0"
edition = "2021"

[dependencies]
vantrel = { path = "$root/rust/vantrel" }

[workspace]
TOML
cat > "$work/src/lib.rs" <<'RUST'
#[derive(Debug)]
pub struct NotDerived {
    pub id: u16,
}

pub fn property() {
    vantrel::check(|value: NotDerived| assert!(value.id < 1000));
}
RUST
cd "$work"
if CARGO_TARGET_DIR="$work/target" cargo build --offline --quiet > "$work/build.log" 2>&1; then
  echo "diagnostic hints: a type without Vantrel passed to check compiled" >&2
  exit 1
fi
for note in 'note: derive it with `#\[derive(Vantrel)\]`' 'note: `vantrel::check` and `fuzz_target!` take a type that owns its data'; do
  grep -q "$note" "$work/build.log" || { cat "$work/build.log" >&2; echo "diagnostic hints: no '$note'" >&2; exit 1; }
done
echo "diagnostic hints: a type without Vantrel in check gets the notes on deriving it and on owned data ($(rustc --version))"
