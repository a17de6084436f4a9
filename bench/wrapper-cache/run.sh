#!/usr/bin/env bash
# Clean builds of vantrel_derive (debug profile) in fresh target directories:
# without a wrapper, then with each compiler cache twice, the first build
# filling an empty cache (cold) and the second reading it (warm), in a target
# directory of its own, as a CI job or a second checkout would. sccache is
# named by RUSTC_WRAPPER, as Rust users set it up (it then wraps rustc too);
# ccache by VANTREL_CXX_WRAPPER (it does not wrap rustc). Each cache lives in
# a scratch directory of its own, emptied first. ROUNDS (default 3) sets how
# many times the whole sequence runs; JOBS (default 1) is cargo's -j: at -j 1
# the build script compiles the core as one unit, whatever the machine's load,
# so every build groups the sources alike and the cache can hit.
#
#   bash bench/wrapper-cache/run.sh     # installs Debian's sccache and ccache
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${WORK:-/tmp/vantrel-wrapper-cache}"
rounds="${ROUNDS:-3}"
jobs="${JOBS:-1}"
cd "$root"
# The caches are installed for this benchmark only.
bash scripts/install-packages.sh sccache ccache >/dev/null
rm -rf "$work"
mkdir -p "$work"
export SCCACHE_DIR="$work/sccache" CCACHE_DIR="$work/ccache"
# sccache serves compiles from a server that reads SCCACHE_DIR when it starts.
export SCCACHE_SERVER_PORT="${SCCACHE_SERVER_PORT:-4327}"
sccache --stop-server >/dev/null 2>&1 || true
trap 'sccache --stop-server >/dev/null 2>&1 || true' EXIT

build() {  # LABEL, then NAME=VALUE settings; prints "LABEL wall user+sys"
  local label="$1" target="$work/target-$RANDOM$RANDOM"
  shift
  local start end
  start=$(date +%s.%N)
  env "$@" CARGO_TARGET_DIR="$target" /usr/bin/time -f '%U %S' -o "$work/time" \
    cargo build --offline --quiet -j "$jobs" -p vantrel_derive
  end=$(date +%s.%N)
  read -r user sys < "$work/time"
  printf '%-14s wall %6.2f s  cpu %6.2f s\n' "$label" "$(echo "$end - $start" | bc)" "$(echo "$user + $sys" | bc)"
  rm -rf "$target"
}

echo "cargo -j $jobs, $(rustc --version), $(c++ --version | head -n 1), $(sccache --version), $(ccache --version | head -n 1)"
for round in $(seq "$rounds"); do
  echo "round $round"
  build "no wrapper"
  rm -rf "$SCCACHE_DIR"; sccache --stop-server >/dev/null 2>&1 || true
  build "sccache cold" RUSTC_WRAPPER=sccache
  build "sccache warm" RUSTC_WRAPPER=sccache
  sccache --show-stats | grep -E '^(Compile requests|Cache hits|Cache misses|Non-cacheable calls) ' | sed 's/^/    /' | paste -sd ';' | tr -s ' '
  sccache --stop-server >/dev/null 2>&1 || true
  rm -rf "$CCACHE_DIR"
  build "ccache cold" VANTREL_CXX_WRAPPER=ccache
  build "ccache warm" VANTREL_CXX_WRAPPER=ccache
  ccache --print-stats | grep -E '^(direct_cache_hit|preprocessed_cache_hit|cache_miss)	' | paste -sd ';' | sed 's/^/    /'
done
