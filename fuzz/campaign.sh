#!/usr/bin/env bash
# Runs fuzz targets for SECONDS each, at most four at once (VANTREL_FUZZ_PARALLEL),
# on the seeds in WORK/seeds (fuzz/seeds.sh writes them), growing each
# target's corpus in WORK/corpus/TARGET across runs. Prints one line per
# target: executions, executions per second, edges and features covered,
# corpus entries and peak memory. Fails when any run reports anything (the
# input is then in WORK/artifacts/TARGET/, the log in WORK/logs/).
#   fuzz/campaign.sh BUILD_DIR WORK SECONDS [TARGET...]      (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1" work="$2" seconds="$3"
shift 3
targets=("$@")
[ "${#targets[@]}" -gt 0 ] ||
  targets=(lexer parse derive bridge_wire bridge_source invisible_groups expand_tool string_literal)
mkdir -p "$work/logs"

run_one() {
  local t="$1" log="$work/logs/$1.log"
  if bash fuzz/run.sh "$build" "$work/seeds" "$t" "$seconds" "$work/corpus/$t" "$work/artifacts/$t" >"$log" 2>&1; then
    awk -v t="$t" -v s="$seconds" '
      /^#[0-9]+/ { line = $0 }
      /number_of_executed_units/ { runs = $2 }
      /peak_rss_mb/ { rss = $2 }
      function field(name,   m) { return match(line, name ": [0-9]+") ? substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 2) : "?" }
      END { printf "%-17s %5d s %11d runs %7d/s  edges %5s  features %6s  corpus %5s  rss %4d MB\n",
                   t, s, runs, runs / s, field("cov"), field("ft"), field("corp"), rss }' "$log"
  else
    echo "$t: FAILED (log: $log, input: $work/artifacts/$t/)"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one
export build work seconds
printf '%s\n' "${targets[@]}" | xargs -P "${VANTREL_FUZZ_PARALLEL:-4}" -I{} bash -c 'run_one {}'
