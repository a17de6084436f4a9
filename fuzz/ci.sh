#!/usr/bin/env bash
# The fuzz step of the test suite: builds the fuzz targets with clang++,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, writes their
# seeds from the project's inputs and the real-source corpus, and runs each
# target for a minute on them from a fresh corpus, four at a time. Any report
# (crash, sanitizer error, leak, timeout, exhausted memory, failed property)
# fails the step; the input that caused it is kept in
# build/fuzz-ci/artifacts/TARGET/.
#
#   bash fuzz/ci.sh        (VANTREL_FUZZ_SECONDS: per target, default 60;
#                           VANTREL_BUILD_JOBS: ninja's jobs, default its own)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
work=build/fuzz-ci
echo "== Fuzz targets, ${VANTREL_FUZZ_SECONDS:-60} s each"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVANTREL_WERROR=ON -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$build" ${VANTREL_BUILD_JOBS:+-j "$VANTREL_BUILD_JOBS"} >/dev/null
rm -rf "$work"
bash fuzz/seeds.sh "$build" "$work/seeds" >/dev/null
bash fuzz/campaign.sh "$build" "$work" "${VANTREL_FUZZ_SECONDS:-60}"
