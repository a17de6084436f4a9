#!/usr/bin/env bash
# The step runner of the scripts (scripts/steps.sh): a failure anywhere in a
# step stops the script with the step's whole log and a failing status; a
# step's output stays in its log unless asked for; the closing line adds up
# the test results of every step, and a failed test fails the run even when
# its runner exited 0.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/steps-test"
rm -rf "$work"
mkdir -p "$work"
failures=0

# check NAME STATUS SCRIPT [PATTERN...]: runs SCRIPT after sourcing steps.sh
# (as scripts/test.sh does) and wants its exit status to be STATUS and each
# PATTERN (an extended regular expression; !PATTERN: one that must not match)
# to match its output.
check() {
  local name="$1" want="$2" body="$3" status=0 output pattern
  shift 3
  printf 'set -euo pipefail\nsource %q\nLOG_DIR=%q\nSTEPS_SUMMARY=1\n%s\n' \
    "$root/scripts/steps.sh" "$work/$name" "$body" >"$work/$name.sh"
  output="$(bash "$work/$name.sh" 2>&1)" || status=$?
  local problems=()
  [ "$status" -eq "$want" ] || problems+=("exit status $status, not $want")
  for pattern in "$@"; do
    case "$pattern" in
      !*) ! grep -Eq -- "${pattern#!}" <<<"$output" || problems+=("matches ${pattern#!}") ;;
      *) grep -Eq -- "$pattern" <<<"$output" || problems+=("does not match $pattern") ;;
    esac
  done
  if [ "${#problems[@]}" -gt 0 ]; then
    failures=$((failures + 1))
    printf 'steps: %s: %s\n  script: %s\n  output:\n%s\n' "$name" "$(printf '%s; ' "${problems[@]}")" \
      "$work/$name.sh" "$(sed 's/^/    /' <<<"$output")" >&2
  fi
}

ctest_line='100% tests passed, 0 tests failed out of 7'
libtest_ok='test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out'
libtest_failed='test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out'

check failing-function 1 '
build() { echo "compiling"; false; echo "linked"; }
step build "Build" build
echo "after the step"' \
  '^compiling$' '!linked' '!after the step' 'FAILED with exit status 1' 'step build failed$'

check failing-program 1 '
step a "Passes" echo "fine"
step b "Fails" sh -c "echo broken; exit 3"
step c "Never runs" echo "ran"' \
  '^broken$' 'exit status 3' '!Never runs' 'step b failed$'

check counts-add-up 0 "
step a 'CTest' echo '$ctest_line'
step b 'Rust' printf '%s\n%s\n' '$libtest_ok' '$libtest_ok'
step c 'No tests' true
steps_summary" \
  '^total: 13 passed, 0 failed \(a 7, b 6\)$'

check failed-test-fails-the-run 1 "
step a 'Rust' echo '$libtest_failed'
steps_summary" \
  '^total: 2 passed, 1 failed \(a 2\)$'

check output-stays-in-the-log 0 '
step a "Quiet" printf "noise\nstep: found 3\n"
grep -q noise "$LOG_DIR/a.log" || echo "not logged"' \
  '^   found 3$' '!noise' '!not logged'

check verbose-shows-the-output 0 '
VERBOSE=1
step a "Loud" echo "noise"' \
  '^noise$'

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "steps: failures stop the run with their log, output is logged, test results add up"
