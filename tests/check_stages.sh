#!/usr/bin/env bash
# Checks the test command's stage runner against fake stages: the run passes only when every
# stage passed; a stage that fails fails the run with its log shown, a stage that needs it never
# starts, a stage already running beside it is waited for and its log shown too; a stage starts
# only after the stages it needs; and the closing table names every stage with how it ended.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL $1"
  status=1
}

# Runs the stages that the script text $2 declares in a fresh folder; sets `log` and `code`.
run() {
  local title=$1 declarations=$2
  mkdir -p "$work/$title"
  log=$(
    cd "$work/$title" || exit 99
    # shellcheck source=/dev/null
    source "$root/scripts/common.sh"
    NORVALE_ROOT="$work/$title"
    eval "$declarations"
    norvale_run_stages
  )
  code=$?
}

says() {
  local title=$1 line=$2
  printf '%s\n' "$log" | grep -qF -- "$line" || fail "$title: the log lacks: $line"
}

lacks() {
  local title=$1 line=$2
  if printf '%s\n' "$log" | grep -qF -- "$line"; then fail "$title: the log holds: $line"; fi
}

# Every stage passes; the second needs the first and sees what it left.
run "all pass" '
  norvale_stage first "the first" "" sh -c "echo first output; echo made >made"
  norvale_stage second "the second" "first" sh -c "cat made"
  norvale_stage beside "beside them" "" echo beside output'
[ $code -eq 0 ] || fail "all pass: the run failed (exit code $code)"
says "all pass" "first output"
says "all pass" "== the second"
says "all pass" "made"
says "all pass" "== beside them: passed in"
says "all pass" "total, on"
[ "$(printf '%s\n' "$log" | grep -c ' passed  ')" -eq 3 ] || fail "all pass: the table has not three passed stages"

# A stage fails while another, slower one runs beside it: the run fails, both logs are shown,
# the slow one was waited for, and the one that needed the failed stage never started.
run "one fails" '
  norvale_stage slow "the slow one" "" sh -c "sleep 2; echo slow output"
  norvale_stage broken "the broken one" "" sh -c "echo what went wrong; exit 3"
  norvale_stage after "after the broken one" "broken" sh -c "echo should not run; touch ran"'
[ $code -ne 0 ] || fail "one fails: the run passed"
says "one fails" "what went wrong"
says "one fails" "== the broken one: FAILED (exit code 3)"
says "one fails" "slow output"
says "one fails" "== the slow one: passed in"
lacks "one fails" "should not run"
[ ! -e "$work/one fails/ran" ] || fail "one fails: the stage that needed the failed one ran"
printf '%s\n' "$log" | grep -q 'not run  after the broken one' || fail "one fails: the table does not say the dependent stage did not run"

# The last stage fails: its failure alone fails the run.
run "last fails" '
  norvale_stage good "the good one" "" true
  norvale_stage bad "the bad one" "good" false'
[ $code -ne 0 ] || fail "last fails: the run passed"
says "last fails" "== the bad one: FAILED (exit code 1)"

# A command inside a stage that fails stops the stage there (set -e), even when the stage's last
# command would pass.
run "stops at a failed step" '
  steps() { echo step one; false; echo step two; }
  norvale_stage steps "the steps" "" steps'
[ $code -ne 0 ] || fail "stops at a failed step: the run passed"
says "stops at a failed step" "step one"
lacks "stops at a failed step" "step two"

[ $status -eq 0 ] && echo "the stage runner: every case as expected"
exit $status
