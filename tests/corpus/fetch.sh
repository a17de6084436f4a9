#!/usr/bin/env bash
# Fetches real Rust sources for the corpus tests and benchmarks: Debian's
# librust-*-dev packages, downloaded (not installed) and unpacked into DEST.
#   tests/corpus/fetch.sh [DEST]     (default: build/corpus)
set -euo pipefail
dest="${1:-build/corpus}"
packages=(
  librust-tokio-dev
  librust-regex-syntax-dev
  librust-serde-dev
  librust-nom-dev
  librust-chrono-dev
  librust-hashbrown-dev
)
mkdir -p "$dest/debs"
dest="$(cd "$dest" && pwd)"
if [ -f "$dest/.complete" ]; then exit 0; fi
cd "$dest/debs"
if ! apt-get download "${packages[@]}" >/dev/null 2>&1; then
  apt-get update -qq
  apt-get download "${packages[@]}" >/dev/null
fi
for deb in *.deb; do
  dpkg-deb -x "$deb" "$dest/tree"
done
touch "$dest/.complete"
echo "corpus: $(find "$dest/tree" -name '*.rs' | wc -l) Rust files in $dest/tree"
