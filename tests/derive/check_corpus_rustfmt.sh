#!/usr/bin/env bash
# Usage: check_corpus_rustfmt.sh VANTREL_EXPAND CORPUS_DIR
# Expands every struct, enum and union of the real sources under CORPUS_DIR
# and has rustfmt parse the result: no definition may give a compile error,
# and every expansion must read as Rust.
set -euo pipefail
expand="$1"
corpus="${VANTREL_CORPUS:-$2}"
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus: run tests/corpus/fetch.sh build/corpus" >&2
  exit 1
fi
rustfmt="$(command -v rustfmt || true)"
if [ -z "$rustfmt" ] && [ -x "$HOME/.cargo/bin/rustfmt" ]; then
  rustfmt="$HOME/.cargo/bin/rustfmt"
fi
if [ -z "$rustfmt" ]; then
  echo "rustfmt not found on PATH or in ~/.cargo/bin (apt-get install rustfmt)" >&2
  exit 1
fi
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
files=0
while IFS= read -r -d '' file; do
  status=0
  "$expand" --all "$file" >>"$out" 2>/dev/null || status=$?
  case "$status" in
    0) files=$((files + 1)) ;;
    2) ;;  # a source that does not lex on its own
    *) echo "compile error in an expansion of $file:" >&2; "$expand" --all "$file" >/dev/null || true; exit 1 ;;
  esac
done < <(find "$corpus" -name '*.rs' -type f -print0 | sort -z)
definitions="$(wc -l <"$out")"
if [ "$definitions" -eq 0 ]; then
  echo "no type definitions found under $corpus" >&2
  exit 1
fi
"$rustfmt" --edition 2021 --emit stdout "$out" >/dev/null ||
  { echo "rustfmt rejects an expansion of the corpus" >&2; exit 1; }
echo "ok: $definitions definitions from $files files"
