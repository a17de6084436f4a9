#!/usr/bin/env bash
# Runs one fuzz target for SECONDS on its seeds, growing the corpus in
# CORPUS_DIR; a report (crash, sanitizer error, leak, timeout, failed
# property) leaves its input in ARTIFACT_DIR and fails the run.
#   fuzz/run.sh BUILD_DIR SEEDS_DIR TARGET SECONDS CORPUS_DIR ARTIFACT_DIR [libFuzzer flags...]
set -euo pipefail
build="$1" seeds="$2" target="$3" seconds="$4" corpus="$5" artifacts="$6"
shift 6
dict="$seeds/rust.dict"
[ "$target" = bridge_wire ] && dict="$seeds/wire.dict"
mkdir -p "$corpus" "$artifacts"
exec "$build/fuzz/fuzz_$target" -dict="$dict" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" "$seeds/$target"
