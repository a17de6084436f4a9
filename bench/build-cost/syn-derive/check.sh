#!/usr/bin/env bash
# Proves that vantrel_syn_derive works: builds it and its test crate
# (check/) offline from Debian's packaged syn, quote and proc-macro2, and
# runs the tests: values built from bytes, the same as vantrel_derive's
# (built beside it, with the C++ compiler), and the errors of the
# repository's compile-fail cases. Arguments go to `cargo test`.
#
#   bash bench/build-cost/syn-derive/check.sh
#   bash bench/build-cost/syn-derive/check.sh -j 2
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"

bash "$root/scripts/install-packages.sh" g++ librust-syn-dev librust-quote-dev librust-proc-macro2-dev
if ! command -v cargo >/dev/null && [ -x "$HOME/.cargo/bin/cargo" ]; then
  PATH="$HOME/.cargo/bin:$PATH"
fi
export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-$root/build/syn-derive-check}"
cd "$here/check"
cargo test --offline "$@"
