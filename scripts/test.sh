#!/usr/bin/env bash
# The whole test suite, from a fresh machine: installs what it needs, fetches
# the real-source corpus, builds the C++ core with g++ and clang++ (warnings
# are errors) and with sanitizers, runs every C++ test, then the Rust crates'
# tests through rustc, and builds both crates with Debian's own rustc.
#
# Each step prints one line when it is done; a failing step prints its log.
# The logs are in build/logs; VERBOSE=1 shows all output as it comes, JOBS=N
# caps parallel jobs (scripts/steps.sh). The last line counts the tests of
# every runner.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
source scripts/steps.sh
STEPS_SUMMARY=1

cxx_build() {  # BUILD-DIR COMPILER EXTRA-CMAKE-ARGS...
  local dir="$1" compiler="$2"
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
        -DVANTREL_WERROR=ON -DVANTREL_BUILD_TESTS=ON "$@"
  ninja -C "$dir" -j "$JOBS"
}

cxx_test() {  # BUILD-DIR
  ctest --test-dir "$1" --output-on-failure -j "$JOBS"
}

step packages "Installing what the tests need" bash scripts/install-packages.sh --for test
step corpus "Fetching the real-source corpus" tests/corpus/fetch.sh build/corpus

step build-gcc "Building the C++ core, tests and benchmarks with g++" \
  cxx_build build/gcc g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_BENCHMARKS=ON
step gcc "C++ tests, g++ build" cxx_test build/gcc
step build-clang "Building the C++ core and tests with clang++" \
  cxx_build build/clang clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_BENCHMARKS=OFF
step clang "C++ tests, clang++ build" cxx_test build/clang
step build-asan "Building the C++ core and tests with sanitizers (clang++)" \
  cxx_build build/asan clang++ -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_BENCHMARKS=OFF
step asan "C++ tests, sanitizer build" cxx_test build/asan
step fuzz "The fuzz targets (libFuzzer, ASan and UBSan), each a minute on its seeds" bash fuzz/ci.sh

step debian-rustc "Both crates built and tested with Debian's rustc" bash tests/debian_rustc.sh
step rust "Rust tests through rustc (cargo test --workspace)" cargo test --workspace
step build-script "The derive crate's build script as a user sees it" bash tests/build_script.sh
step diagnostic-hints "rustc's notes on a type that is not Vantrel" bash tests/diagnostic_hints.sh
step packaged "The crates as packaged, used by a crate of a user's" bash tests/packaged_crates.sh
step install-tool "vantrel-expand by cargo install, run on examples/expand" bash tests/install_tool.sh
step fuzz-example "The calculator example as a libFuzzer target, its inputs replayed" bash scripts/fuzz-example.sh
step fuzz-layout "A fuzz target added to a user's crate; the OSS-Fuzz template" bash tests/fuzz_layout.sh
step cargo-vantrel "cargo vantrel installed, in crates that take the packages: fuzz, replay, save, expand" bash tests/cargo_vantrel.sh
step fuzz-mutator "The structural fuzz mutator fuzzed: what it makes decodes, it never panics" bash fuzz/mutator/run.sh
step steps "The scripts' step runner" bash tests/steps_test.sh

steps_summary
