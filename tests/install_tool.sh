#!/usr/bin/env bash
# Installs vantrel-expand the way a Rust user gets a tool, `cargo install
# --path rust/vantrel-expand` into a scratch root, and runs the installed
# program on examples/expand: it expands every derived type of the file,
# `--check` passes, and what it prints is byte for byte what the CMake build
# of the tool prints, when the suite has built one (build/gcc). `-j 1` takes
# the grouping of the sources in one unit, the one where two of them
# clashing would show.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/install-tool"
rm -rf "$work"
mkdir -p "$work"
cd "$root"

fail() { echo "install tool: $*" >&2; exit 1; }

CARGO_TARGET_DIR="$work/target" cargo install --offline --locked --quiet -j 1 \
  --path rust/vantrel-expand --root "$work/root" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cargo install failed"; }
tool="$work/root/bin/vantrel-expand"
[ -x "$tool" ] || fail "cargo install put no vantrel-expand in $work/root/bin"

input=examples/expand/ast.rs
"$tool" --pretty "$input" > "$work/pretty.rs" || fail "the installed tool failed on $input"
"$tool" "$input" > "$work/compact.rs" || fail "the installed tool failed on $input (compact form)"
"$tool" --check "$input" || fail "the installed tool's --check failed on $input"
derived=$(grep -c '^ *#\[derive(.*Vantrel' "$input")
headed=$(grep -c '^// .* at examples/expand/ast.rs:' "$work/pretty.rs")
[ "$headed" -eq "$derived" ] || fail "$input derives Vantrel on $derived types, the tool expanded $headed"
lines=$(wc -l < "$work/compact.rs")
[ "$lines" -eq "$derived" ] || fail "the compact form has $lines lines for $derived types"
if "$tool" --no-such-option "$input" > /dev/null 2>&1; then
  fail "an unknown option did not fail"
fi

cmake_tool="$root/build/gcc/tools/vantrel-expand"
compared="no CMake build to compare with"
if [ -x "$cmake_tool" ]; then
  "$cmake_tool" --pretty "$input" | cmp - "$work/pretty.rs" ||
    fail "the installed tool and $cmake_tool print different expansions"
  compared="the same output as $cmake_tool"
fi
echo "install tool: cargo install --path rust/vantrel-expand works; the tool expands the $derived types of $input ($compared)"
