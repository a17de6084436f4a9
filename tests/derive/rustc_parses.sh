#!/usr/bin/env bash
# Usage: rustc_parses.sh FILE
# Has rustc's own parser read FILE as a crate of edition 2021, stopping after
# parsing (names, types and features are not checked). The flag is unstable,
# so RUSTC_BOOTSTRAP lets a stable rustc take it; rustc before 1.70 calls it
# -Z parse-only.
set -euo pipefail
file="$1"
rustc="$(command -v rustc || true)"
if [ -z "$rustc" ] && [ -x "$HOME/.cargo/bin/rustc" ]; then rustc="$HOME/.cargo/bin/rustc"; fi
if [ -z "$rustc" ]; then
  echo "rustc not found on PATH or in ~/.cargo/bin" >&2
  exit 1
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for flag in parse-crate-root-only parse-only; do
  status=0
  log="$(RUSTC_BOOTSTRAP=1 "$rustc" -Z "$flag" --edition 2021 --crate-type lib -o "$out/lib" "$file" 2>&1)" || status=$?
  if [ "$status" -eq 0 ]; then exit 0; fi
  case "$log" in
    *"unknown unstable option"*) continue ;;
  esac
  printf '%s\n' "$log" | head -20 >&2
  exit 1
done
echo "$rustc takes neither -Z parse-crate-root-only nor -Z parse-only" >&2
exit 1
