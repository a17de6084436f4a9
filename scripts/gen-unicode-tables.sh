#!/usr/bin/env bash
# Regenerates src/tokens/unicode_xid.cpp, the one set of Unicode tables that
# the lexer, the token wire's decoder and vantrel-expand read identifiers
# with, from the npm package @unicode/unicode-VERSION (the newest Unicode
# data a registry serves; Debian's unicode-data lags behind). Needs npm and
# node.
#   bash scripts/gen-unicode-tables.sh [VERSION]     (default: 17.0.0)
# The compiler follows its standard library's Unicode version: rustc 1.95's
# char::UNICODE_VERSION is (17, 0, 0).
set -euo pipefail
cd "$(dirname "$0")/.."
version="${1:-17.0.0}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@unicode/unicode-$version" >/dev/null && tar -xzf ./*.tgz)
node scripts/gen-unicode-tables.mjs "$work/package" "$version" >"$work/unicode_xid.cpp"
mv "$work/unicode_xid.cpp" src/tokens/unicode_xid.cpp
echo "src/tokens/unicode_xid.cpp: Unicode $version"
