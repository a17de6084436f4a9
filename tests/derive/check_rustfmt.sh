#!/usr/bin/env bash
# Usage: check_rustfmt.sh VANTREL_EXPAND FILE...
# Every FILE must expand without a compile error, and both printed forms of
# the expansion must be Rust that rustfmt can parse.
set -euo pipefail
expand="$1"
shift
rustfmt="$(command -v rustfmt || true)"
if [ -z "$rustfmt" ] && [ -x "$HOME/.cargo/bin/rustfmt" ]; then
  rustfmt="$HOME/.cargo/bin/rustfmt"
fi
if [ -z "$rustfmt" ]; then
  echo "rustfmt not found on PATH or in ~/.cargo/bin (apt-get install rustfmt)" >&2
  exit 1
fi
for file in "$@"; do
  for form in "" "--pretty"; do
    out="$("$expand" $form "$file")" || { echo "vantrel-expand $form $file failed" >&2; exit 1; }
    if [ -z "$out" ]; then
      echo "vantrel-expand $form $file printed nothing" >&2
      exit 1
    fi
    printf '%s\n' "$out" | "$rustfmt" --edition 2021 --emit stdout >/dev/null ||
      { echo "rustfmt rejects the expansion of $file ($form)" >&2; exit 1; }
  done
  echo "ok: $file"
done
