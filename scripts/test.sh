#!/usr/bin/env bash
# The whole test suite, from a fresh machine: installs what it needs, fetches
# the real-source corpus, builds the C++ core with g++ and clang++ (warnings
# are errors) and with sanitizers, runs every C++ test, then the Rust crates'
# tests through rustc, and builds both crates with Debian's own rustc.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/env.sh
tests/corpus/fetch.sh build/corpus
jobs="$(nproc)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

cxx_suite() {  # NAME COMPILER EXTRA-CMAKE-ARGS...
  local name="$1" compiler="$2"
  shift 2
  echo "== C++ tests: $name"
  cmake -S . -B "build/$name" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
        -DVANTREL_WERROR=ON "$@" >/dev/null
  ninja -C "build/$name"
  ctest --test-dir "build/$name" --output-on-failure -j "$jobs" | tee -a "$log"
}

cxx_suite gcc g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cxx_suite clang clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_BENCHMARKS=OFF
cxx_suite asan clang++ -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_BENCHMARKS=OFF
bash fuzz/ci.sh

echo "== Rust crates with Debian's rustc"
bash tests/debian_rustc.sh

echo "== Rust tests through rustc"
cargo test --workspace 2>&1 | tee -a "$log"

echo "== The derive crate's build script"
bash tests/build_script.sh

echo "== The crates as packaged, used by a crate of a user's"
bash tests/packaged_crates.sh

# One closing line over every runner above: C++ tests per build, Rust tests.
awk '
  /tests passed, [0-9]+ tests failed out of/ { p += $(NF) - $(NF-5); f += $(NF-5) }
  /^test result: / { gsub(";", ""); p += $4; f += $6 }
  END { printf "total: %d passed, %d failed\n", p, f; exit (f > 0) }
' "$log"
