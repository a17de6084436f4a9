#!/usr/bin/env bash
# `cargo vantrel fuzz` from this checkout, for a machine where the
# subcommand is not installed: `bash scripts/fuzz.sh ARGS...` installs
# rust/cargo-vantrel into build/tools (again only when its sources changed)
# and runs `cargo vantrel fuzz ARGS...` in the current folder, a crate of
# yours. Installed once, `cargo install --path rust/cargo-vantrel` (or
# `cargo install cargo-vantrel` once published) gives the same commands as
# `cargo vantrel fuzz ...` anywhere: `cargo vantrel fuzz --help` lists them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
CARGO_TARGET_DIR="$root/build/tools/target" cargo install --offline --locked --quiet \
  --path "$root/rust/cargo-vantrel" --root "$root/build/tools" >&2
exec "$root/build/tools/bin/cargo-vantrel" vantrel fuzz "$@"
