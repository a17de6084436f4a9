#!/usr/bin/env bash
# The structural mutator of fuzz_target! (built in with --cfg vantrel_mutator) against libFuzzer's own mutations
# (VANTREL_MUTATOR=off), on planted bugs (bench/fuzz-mutator/bugs.rs, one
# target each in targets/): every bug is fuzzed RUNS times (default 10) from
# an empty corpus for at most SECONDS each (default 30), with and without the
# mutator, the two runs of a pair at the same time so that the load of a
# shared machine falls on both alike; JOBS pairs run at once (default 4).
# Prints per bug and side: how many runs found it, and the medians over the
# runs that found it of the executions and seconds to the crash. The word
# bug runs a third side too: libFuzzer's own mutations with
# -use_value_profile=1. Then the executions per second of the two sides on
# two targets that never fail (a small struct, a Vec<u8>), SPEED_SECONDS
# each (default 10), RUNS/2 pairs.
#
#   bash bench/fuzz-mutator/run.sh [BUG...]      # magic prefix checksum word variant model expr
#   RUNS=20 SECONDS_EACH=60 bash bench/fuzz-mutator/run.sh model
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/env.sh"
runs="${RUNS:-10}"
seconds="${SECONDS_EACH:-30}"
speed_seconds="${SPEED_SECONDS:-10}"
jobs="${JOBS:-4}"
out="$root/build/fuzz-mutator-bench"
bugs=("$@")
[ "${#bugs[@]}" -gt 0 ] || bugs=(magic prefix checksum word variant model expr)

mkdir -p "$out"
(cd "$here" && FUZZ_DIR=. CARGO_TARGET_DIR="$out/target" bash "$root/scripts/fuzz.sh" build --mutator) >"$out/build.log" 2>&1 ||
  { cat "$out/build.log" >&2; echo "error: the benchmark's targets did not build" >&2; exit 1; }
bin="$(dirname "$(ls "$out"/target/*/release/magic | head -n 1)")"
echo "fuzz mutator benchmark: $runs runs a bug, at most $seconds s each; $(sed -n 's/^fuzz: //p' "$out/build.log")"

# One run: TARGET SIDE INDEX, where SIDE is on, off or vp (off with value
# profiling). Writes "found execs seconds" to $out/runs/TARGET.SIDE.INDEX.
one_run() {
  local target="$1" side="$2" i="$3" dir="$out/runs/$1.$2.$3" env=() extra=()
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  case "$side" in
    off) env=(VANTREL_MUTATOR=off) ;;
    vp) env=(VANTREL_MUTATOR=off) extra=(-use_value_profile=1) ;;
  esac
  local started ended status=0
  started=$(date +%s%N)
  env "${env[@]}" "$bin/$target" -seed=$((i * 7919 + 1)) -max_total_time="$seconds" -print_final_stats=1 \
    "${extra[@]}" -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  ended=$(date +%s%N)
  local execs found=0
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)"
  ls "$dir"/crash-* >/dev/null 2>&1 && found=1
  echo "$found ${execs:-0} $(( (ended - started) / 1000000 ))" >"$dir.result"
  rm -rf "$dir/corpus"
}

median() {  # numbers on stdin
  sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print a[(NR + 1) / 2]; else print int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'
}

rm -rf "$out/runs"
mkdir -p "$out/runs"
pairs=()
for bug in "${bugs[@]}"; do
  for i in $(seq 1 "$runs"); do pairs+=("$bug $i"); done
done
running=0
for pair in "${pairs[@]}"; do
  set -- $pair
  (
    sides=(on off)
    [ "$1" = word ] && sides+=(vp)
    for side in "${sides[@]}"; do one_run "$1" "$side" "$2" & done
    wait
  ) &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

printf '\n%-10s %-28s %8s %16s %12s\n' bug side found "median execs" "median s"
for bug in "${bugs[@]}"; do
  sides=(on off)
  [ "$bug" = word ] && sides+=(vp)
  for side in "${sides[@]}"; do
    found=0
    execs=()
    ms=()
    for f in "$out/runs/$bug.$side".*.result; do
      read -r hit e t <"$f"
      if [ "$hit" = 1 ]; then
        found=$((found + 1))
        execs+=("$e")
        ms+=("$t")
      fi
    done
    case "$side" in
      on) name="mutator" ;;
      off) name="libFuzzer only" ;;
      vp) name="libFuzzer, -use_value_profile=1" ;;
    esac
    median_execs="$(printf '%s\n' "${execs[@]:-}" | { grep . || true; } | median)"
    median_ms="$(printf '%s\n' "${ms[@]:-}" | { grep . || true; } | median)"
    median_s="-"
    [ "$median_ms" != "-" ] && median_s="$(awk -v m="$median_ms" 'BEGIN { printf "%.1f", m / 1000 }')"
    printf '%-10s %-28s %5s/%-2s %16s %12s\n' "$bug" "$name" "$found" "$runs" "$median_execs" "$median_s"
  done
done

# Executions per second on targets that never fail.
speed_runs=$(( (runs + 1) / 2 ))
echo
printf '%-14s %22s %22s %8s\n' target "execs/s, mutator" "execs/s, libFuzzer" ratio
for target in struct_speed bytes_speed; do
  on=()
  off=()
  for i in $(seq 1 "$speed_runs"); do
    for side in on off; do
      (
        dir="$out/runs/$target.$side.$i"
        mkdir -p "$dir/corpus"
        env=()
        [ "$side" = off ] && env=(VANTREL_MUTATOR=off)
        env "${env[@]}" "$bin/$target" -seed="$i" -max_total_time="$speed_seconds" -print_final_stats=1 "$dir/corpus" \
          >"$dir/log" 2>&1 || true
        sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -n 1 >"$dir.speed"
        rm -rf "$dir/corpus"
      ) &
    done
    wait
    on+=("$(cat "$out/runs/$target.on.$i.speed")")
    off+=("$(cat "$out/runs/$target.off.$i.speed")")
  done
  m_on="$(printf '%s\n' "${on[@]}" | median)"
  m_off="$(printf '%s\n' "${off[@]}" | median)"
  printf '%-14s %22s %22s %8s\n' "$target" "$m_on" "$m_off" "$(awk -v a="$m_on" -v b="$m_off" 'BEGIN { printf "%.2f", a / b }')"
done
