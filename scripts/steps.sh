# Sourced by the scripts: runs their long steps with a short account of each.
#
#   step ID TITLE COMMAND...
#
# prints "== TITLE", runs COMMAND (a program or a shell function, with `set -e`)
# with all its output in $LOG_DIR/ID.log, shows how far it is while it runs,
# and ends with one line: "ok" with the time taken and, when the log holds
# test results (CTest's or Rust's test harness'), how many passed. A failing
# step prints its whole log and its path and stops the script.
#
# While a step runs, a terminal shows one line that is redrawn in place (the
# package being installed, the file being compiled, the test being run, with
# the count and percentage where the tool gives them); output that is not a
# terminal gets a line at each quarter instead.
#
# A command's own line beginning with "step: " is shown as it is, indented:
# the way a script of a step reports what it found.
#
# Settings: VERBOSE=1 shows every command's output as it comes (it is still
# logged); JOBS=N caps parallel jobs of ninja, CTest and cargo (all cores by
# default); LOG_DIR moves the logs (default build/logs).

JOBS="${JOBS:-$(nproc)}"
export CARGO_BUILD_JOBS="$JOBS"
LOG_DIR="${LOG_DIR:-build/logs}"
STEPS_PASSED=0
STEPS_FAILED=0
STEPS_COUNTS=()

# Shows the progress of a step from the lines of its output on stdin.
_step_progress() {
  local tty=0 line done_ total what pct quarter last_quarter=-1 phase="" next_phase
  [ -t 1 ] && tty=1
  local -a cargo_seen=()
  while IFS= read -r line; do
    done_="" total="" what="" pct="" next_phase=""
    case "$line" in
      "step: "*)
        [ "$tty" = 1 ] && printf '\r\033[K'
        printf '   %s\n' "${line#step: }"
        continue ;;
      *" newly installed, "*)
        # apt's "U upgraded, N newly installed, R to remove and K not upgraded."
        what="${line#* upgraded, }"
        [ "$tty" = 1 ] && printf '\r\033[K'
        printf '   packages to install: %s' "${what%% newly*}"
        continue ;;
      "Need to get "*)
        what="${line#Need to get }"
        printf ', %s to download' "${what%% of archives*}"
        continue ;;
      "After this operation, "*)
        what="${line#After this operation, }"
        printf ', %s on disk\n' "${what%% of additional*}"
        continue ;;
      dlstatus:*|pmstatus:*)
        # apt's status lines: KIND:ITEM:PERCENT:DESCRIPTION
        IFS=: read -r next_phase _ pct what <<<"$line"
        pct="${pct%%.*}" ;;
      "["[0-9]*"/"[0-9]*"] "*)
        # ninja: [DONE/TOTAL] DESCRIPTION OUTPUT
        done_="${line#\[}" done_="${done_%%/*}"
        total="${line#*/}" total="${total%%]*}"
        what="${line##* }" what="${what##*/}"
        next_phase="ninja$total" ;;
      *[0-9]"/"*[0-9]" Test "*"#"*)
        # CTest: DONE/TOTAL Test #K: NAME ...... Passed
        read -r done_ <<<"${line%%/*}"
        total="${line#*/}"
        read -r total _ <<<"$total"
        what="${line#*: }" what="${what%% *}"
        next_phase="ctest$total" ;;
      "   Compiling "*|"     Running "*|"   Doc-tests "*|"   Packaging "*|"   Verifying "*)
        # cargo's status lines, without the path in parentheses
        read -r what <<<"$line"
        what="${what%% (*}"
        if [ "$tty" = 0 ]; then
          # Without a terminal, each crate is named once as it is compiled.
          case "$what" in
            Compiling*)
              case " ${cargo_seen[*]} " in *" $what "*) ;; *) cargo_seen+=("$what"); printf '   %s\n' "$what" ;; esac ;;
          esac
          continue
        fi ;;
      *) continue ;;
    esac
    if [ -n "$total" ] && [ "$total" -gt 0 ]; then
      pct=$((100 * done_ / total))
      what="$what ($done_/$total)"
    fi
    if [ "$next_phase" != "$phase" ]; then phase="$next_phase" last_quarter=-1; fi
    if [ "$tty" = 1 ]; then
      [ -n "$pct" ] && what="$pct% $what"
      printf '\r\033[K   %.72s' "$what"
    elif [ -n "$pct" ]; then
      quarter=$((pct / 25))
      if [ "$quarter" -gt "$last_quarter" ] && [ "$quarter" -lt 4 ] && [ "$quarter" -gt 0 ]; then
        printf '   %s%% %s\n' "$pct" "$what"
      fi
      [ "$quarter" -gt "$last_quarter" ] && last_quarter="$quarter"
    fi
  done
  [ "$tty" = 1 ] && printf '\r\033[K'
  return 0
}

# "PASSED FAILED" of the test results in a log, nothing when it holds none.
_step_count_tests() {
  awk '
    /tests passed, [0-9]+ tests failed out of/ { n = 1; p += $(NF) - $(NF-5); f += $(NF-5) }
    /^test result: / { n = 1; gsub(";", ""); p += $4; f += $6 }
    END { if (n) print p + 0, f + 0 }
  ' "$1"
}

step() {  # ID TITLE COMMAND...
  local id="$1" title="$2"
  shift 2
  local log="$LOG_DIR/$id.log" start="$SECONDS" status flags="$-" counts passed failed
  mkdir -p "$LOG_DIR"
  echo "== $title"
  set +e
  if [ "${VERBOSE:-0}" = 1 ]; then
    (set -e; "$@") 2>&1 | tee "$log"
    status="${PIPESTATUS[0]}"
  else
    (set -e; "$@") 2>&1 | tee "$log" | _step_progress
    status="${PIPESTATUS[0]}"
  fi
  case "$flags" in *e*) set -e ;; esac
  counts="$(_step_count_tests "$log")"
  local took="$((SECONDS - start)) s"
  if [ -n "$counts" ]; then
    read -r passed failed <<<"$counts"
    STEPS_PASSED=$((STEPS_PASSED + passed))
    STEPS_FAILED=$((STEPS_FAILED + failed))
    STEPS_COUNTS+=("$id $passed")
  fi
  if [ "$status" -eq 0 ]; then
    if [ -n "$counts" ]; then
      echo "   ok: $passed tests passed ($took)"
    else
      echo "   ok ($took)"
    fi
    return 0
  fi
  if [ "${VERBOSE:-0}" != 1 ]; then
    echo "---- the log of this step ($log):"
    cat "$log"
    echo "----"
  fi
  echo "   FAILED with exit status $status after $took; its log: $log"
  if [ "${STEPS_SUMMARY:-0}" = 1 ]; then steps_summary "$id" || true; fi
  exit 1
}

# The closing line of a run of steps: every test result that their logs hold,
# with the passed tests of each step that ran any, and the step that failed
# if one did (FAILED-ID). Fails when a test or a step failed.
steps_summary() {  # [FAILED-ID]
  local by_step
  by_step="$(IFS=,; echo "${STEPS_COUNTS[*]}" | sed 's/,/, /g')"
  echo "total: $STEPS_PASSED passed, $STEPS_FAILED failed${by_step:+ ($by_step)}${1:+; step $1 failed}"
  [ "$STEPS_FAILED" -eq 0 ] && [ -z "${1:-}" ]
}
