#!/usr/bin/env bash
# Checks the test command's stage runner against fake stages: the run passes only when every
# stage passed; a stage that fails fails the run with its log shown, a stage that needs it (or
# that would start only later) never starts, a stage already running beside it is waited for and
# its log shown too; a stage starts only after the stages it needs; a need that names no stage,
# or a circle of needs, fails the run before anything starts; INT or TERM stops every stage's
# processes; and the closing table names every stage with how it ended.
# shellcheck source=tests/check_common.sh
source "$(dirname "$0")/check_common.sh"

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

# A stage fails while another, slower one runs beside it, and a third stage titled $2 needs $3:
# the run fails, both logs are shown, the slow one was waited for, and the third never starts,
# whether it needs the failed stage or only the slow one (after a failure nothing more starts).
run_beside_a_failure() {
  local title=$1 third=$2 needs=$3
  run "$title" "
  norvale_stage slow \"the slow one\" \"\" sh -c \"sleep 2; echo slow output\"
  norvale_stage broken \"the broken one\" \"\" sh -c \"echo what went wrong; exit 3\"
  norvale_stage third \"$third\" \"$needs\" sh -c \"echo should not run; touch ran\""
  [ $code -ne 0 ] || fail "$title: the run passed"
  says "$title" "what went wrong"
  says "$title" "== the broken one: FAILED (exit code 3)"
  says "$title" "slow output"
  says "$title" "== the slow one: passed in"
  lacks "$title" "should not run"
  lacks "$title" "== started: $third"
  [ ! -e "$work/$title/ran" ] || fail "$title: the stage $third ran"
  says "$title" "not run  $third"
}
run_beside_a_failure "one fails" "after the broken one" broken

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

# A later stage needs only the slow one, which passes: it never starts all the same.
run_beside_a_failure "nothing starts after a failure" "after the slow one" slow

# A need that names no stage (a typo), and stages that need each other in a circle: the run
# fails before any stage starts, and says why.
run "a need that names no stage" '
  norvale_stage build "the build" "" touch built
  norvale_stage tests "the tests" "biuld" touch tested'
[ $code -ne 0 ] || fail "a need that names no stage: the run passed"
says "a need that names no stage" 'the stage tests needs "biuld", which no stage of the run declares'
says "a need that names no stage" "== nothing was started"
[ ! -e "$work/a need that names no stage/built" ] || fail "a need that names no stage: a stage started"

run "a circle of needs" '
  norvale_stage free "a free one" "" touch free
  norvale_stage first "the first" "free second" touch first
  norvale_stage second "the second" "first" touch second
  norvale_stage third "needs the circle" "second" touch third
  norvale_stage self "needs itself" "self" touch self'
[ $code -ne 0 ] || fail "a circle of needs: the run passed"
says "a circle of needs" "need each other in a circle, or need a stage that does, and could never start: first second third self"
says "a circle of needs" "== nothing was started"
[ ! -e "$work/a circle of needs/free" ] || fail "a circle of needs: a stage started"

# Without the check before the start, the same circle still fails the run at its end: stages
# that ended not run while none failed.
run "stages not run though none failed" '
  norvale_stages_check_needs() { return 0; }
  norvale_stage free "a free one" "" touch free
  norvale_stage first "the first" "second" touch first
  norvale_stage second "the second" "first" touch second'
[ $code -ne 0 ] || fail "stages not run though none failed: the run passed"
says "stages not run though none failed" "== a free one: passed in"
says "stages not run though none failed" "== FAILED: no stage failed, but these never ran: first second"
says "stages not run though none failed" "not run  the first"

# INT to the runner's process group (what Ctrl-C at a terminal sends) and TERM to the runner
# alone: every stage's processes end with the runner, a child one of them left in the
# background (which ignores INT, as a script's background command does) included; the stage that
# waited never starts; the table says which were stopped.
for signal in INT TERM; do
  title="stopped by $signal"
  dir="$work/$title"
  mkdir -p "$dir"
  set -m # the runner a process group of its own, as a command run from a terminal is
  (
    cd "$dir" || exit 99
    # shellcheck source=/dev/null
    source "$root/scripts/common.sh"
    NORVALE_ROOT=$dir
    norvale_stage slow "the slow one" "" sh -c 'echo $$ >slow.pid; sleep 120 & echo $! >child.pid; wait'
    norvale_stage other "the other one" "" sh -c 'echo $$ >other.pid; exec sleep 120'
    norvale_stage later "after the slow one" "slow" touch later.ran
    norvale_run_stages
  ) >"$dir.log" 2>&1 &
  runner=$!
  set +m
  for _ in $(seq 200); do
    [ -s "$dir/slow.pid" ] && [ -s "$dir/child.pid" ] && [ -s "$dir/other.pid" ] && break
    sleep 0.1
  done
  pids="$(cat "$dir/slow.pid" "$dir/child.pid" "$dir/other.pid" 2>/dev/null)"
  [ "$(printf '%s\n' $pids | wc -l)" -eq 3 ] || fail "$title: the stages did not start"
  if [ "$signal" = INT ]; then kill -INT -- "-$runner"; else kill -TERM "$runner"; fi
  wait "$runner"
  code=$?
  log=$(cat "$dir.log")
  [ $code -ne 0 ] || fail "$title: the run passed"
  for pid in $pids; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      fail "$title: process $pid of a stage still runs after the runner ended"
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  says "$title" "== $signal: stopping every stage that runs, and all it started"
  says "$title" "== the slow one: stopped by $signal after"
  says "$title" "== the other one: stopped by $signal after"
  says "$title" "stopped  the slow one"
  says "$title" "not run  after the slow one"
  [ ! -e "$dir/later.ran" ] || fail "$title: the waiting stage ran"
done

[ $status -eq 0 ] && echo "the stage runner: every case as expected"
exit $status
