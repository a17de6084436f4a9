#!/usr/bin/env bash
# What a user of vantrel_derive sees of its build script: a clean build says
# nothing (no warning), and a build without a usable C++ compiler stops with
# a message that names what to install.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/build-script"
rm -rf "$work"
mkdir -p "$work"
cd "$root"

fail() { echo "build script: $*" >&2; exit 1; }

CARGO_TARGET_DIR="$work/clean" cargo build --offline -p vantrel_derive > "$work/clean.log" 2>&1 ||
  { cat "$work/clean.log" >&2; fail "a clean build failed"; }
if grep -q '^warning' "$work/clean.log"; then
  cat "$work/clean.log" >&2
  fail "a clean build warns"
fi

if CXX=no-such-compiler CARGO_TARGET_DIR="$work/no-compiler" \
     cargo build --offline -p vantrel_derive > "$work/no-compiler.log" 2>&1; then
  fail "a build without a compiler succeeded"
fi
grep -q 'no C++20 compiler found.*apt-get install g++' "$work/no-compiler.log" ||
  { cat "$work/no-compiler.log" >&2; fail "a build without a compiler does not say what to install"; }
echo "build script: a clean build warns nothing; without a compiler the build says what to install"
