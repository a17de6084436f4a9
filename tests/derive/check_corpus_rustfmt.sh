#!/usr/bin/env bash
# Usage: check_corpus_rustfmt.sh VANTREL_EXPAND CORPUS_DIR
# Expands every struct, enum and union of the real sources under CORPUS_DIR
# and has rustfmt and rustc's parser read the result: no definition may give
# a compile error, and every expansion must read as Rust, in both printed
# forms. The pretty
# form (files named from CORPUS_DIR) must also head every expansion with its
# type and FILE:LINE and keep every line within 100 columns.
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
pretty="$(mktemp)"
trap 'rm -f "$out" "$pretty"' EXIT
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
bash "$(dirname "$0")/rustc_parses.sh" "$out" ||
  { echo "rustc's parser rejects an expansion of the corpus" >&2; exit 1; }

corpus="$(cd "$corpus" && pwd)"
expand="$(cd "$(dirname "$expand")" && pwd)/$(basename "$expand")"
while IFS= read -r -d '' file; do
  (cd "$corpus" && "$expand" --all --pretty "$file" >>"$pretty" 2>/dev/null) || true
done < <(cd "$corpus" && find . -name '*.rs' -type f -print0 | sort -z)
headed="$(grep -cE '^// [A-Za-z_][A-Za-z0-9_#]* at \./.*\.rs:[0-9]+$|^// at \./.*\.rs:[0-9]+$' "$pretty" || true)"
if [ "$headed" -ne "$definitions" ]; then
  echo "the pretty form heads $headed expansions of $definitions" >&2
  exit 1
fi
long="$(awk 'length($0) > 100 { n++ } END { print n + 0 }' "$pretty")"
if [ "$long" -ne 0 ]; then
  echo "the pretty form has $long lines over 100 columns, the first:" >&2
  awk 'length($0) > 100 { print FILENAME ":" FNR ": " $0; exit }' "$pretty" >&2
  exit 1
fi
"$rustfmt" --edition 2021 --emit stdout "$pretty" >/dev/null ||
  { echo "rustfmt rejects a pretty expansion of the corpus" >&2; exit 1; }
echo "ok: $definitions definitions from $files files; pretty: every one headed, no line over 100 columns"
