#!/usr/bin/env bash
# Usage: check_rows_derive.sh SYNTAX_TESTS VANTREL_EXPAND
# Every definition that the grammar tables of SYNTAX_TESTS accept (their
# verdicts are the compiler's parser's) must also be accepted by the whole
# derive, and its expansion must be Rust that rustc's parser reads.
set -euo pipefail
tests="$1"
expand="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
VANTREL_ACCEPTED_ROWS="$work/rows.rs" "$tests" --gtest_filter='*Verdict*:Grammar.*' >/dev/null
rows="$(wc -l <"$work/rows.rs")"
if [ "$rows" -eq 0 ]; then
  echo "the grammar tables accepted no row" >&2
  exit 1
fi
status=0
"$expand" --all "$work/rows.rs" >"$work/expanded.rs" 2>"$work/errors" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the derive refuses rows that the compiler's parser accepts:" >&2
  head -40 "$work/errors" >&2
  exit 1
fi
expansions="$(wc -l <"$work/expanded.rs")"
if [ "$expansions" -ne "$rows" ]; then
  echo "$rows rows accepted, but $expansions expansions" >&2
  exit 1
fi
bash "$here/rustc_parses.sh" "$work/expanded.rs" ||
  { echo "rustc does not parse an expansion of an accepted row" >&2; exit 1; }
echo "ok: $rows accepted rows derive, and rustc parses every expansion"
