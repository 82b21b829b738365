#!/usr/bin/env bash
# Checks the project's test command against a tiny fake suite: a failed assertion or a crash
# after a test started fails the run on its first try, and only a process that ended before any
# test ran, without GoogleTest's output, is run once more.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The fake test process: $1 its behaviour, $2 its name; each run is counted in runs-<name>.
cat >"$work/fake.sh" <<'FAKE'
#!/bin/sh
behaviour=$1 name=$2
runs="$(dirname "$0")/runs-$name"
echo x >>"$runs"
count=$(wc -l <"$runs")
case $behaviour in
  passes) echo "[ RUN      ] Fake.$name"; echo "[       OK ] Fake.$name"; exit 0 ;;
  fails-an-assertion) echo "[ RUN      ] Fake.$name"; echo "fake_test.cpp:7: Failure"; exit 1 ;;
  crashes-after-starting) echo "[ RUN      ] Fake.$name"; kill -SEGV $$ ;;
  ends-at-its-start-once)
    [ "$count" -gt 1 ] || exit 3
    echo "[ RUN      ] Fake.$name"; echo "[       OK ] Fake.$name"; exit 0 ;;
  ends-at-its-start-always) exit 3 ;;
esac
FAKE

# One case: a suite of "behaviour name" lines, each a GoogleTest process unless its behaviour
# ends in "!" (a plain command); the run's expected result; the runs each test should have had;
# and lines the log must hold.
check() {
  local title=$1 suite=$2 expected=$3 runs=$4 says=$5
  local dir="$work/$title" behaviour name filter actual log
  mkdir -p "$dir"
  cp "$work/fake.sh" "$dir/fake.sh"
  : >"$dir/CTestTestfile.cmake"
  while read -r behaviour name; do
    filter="--gtest_filter=Fake.$name"
    case $behaviour in *!) behaviour=${behaviour%!}; filter="" ;; esac
    echo "add_test([=[Fake.$name]=] sh \"$dir/fake.sh\" $behaviour $name $filter)" >>"$dir/CTestTestfile.cmake"
  done <<<"$suite"
  log=$(NORVALE_JOBS=2 norvale_ctest "$dir" 2>&1)
  actual=$?
  [ "$actual" -eq 0 ] && actual=passes || actual=fails
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $title: the run $actual, expected it $expected"; status=1
  fi
  while read -r name count; do
    [ -n "$name" ] || continue
    actual=$(cat "$dir/runs-$name" 2>/dev/null | wc -l)
    if [ "$actual" -ne "$count" ]; then
      echo "FAIL $title: $name ran $actual time(s), expected $count"; status=1
    fi
  done <<<"$runs"
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    if ! printf '%s\n' "$log" | grep -qxF -- "$line"; then
      echo "FAIL $title: the log lacks the line: $line"; status=1
    fi
  done <<<"$says"
  [ $status -eq 0 ] || printf '%s\n' "---- log of $title" "$log" "----"
}

check "a failed assertion" "passes ok
fails-an-assertion assertion" fails "ok 1
assertion 1" "   Fake.assertion
== retried once, alone, because the process ended before any test ran (no \"[ RUN      ]\" line):
   none"

check "a crash after the test started" "crashes-after-starting crash" fails "crash 1" "   Fake.crash"

check "a process that ends at its start once" "passes ok
ends-at-its-start-once flaky" passes "ok 1
flaky 2" "   Fake.flaky: passed on its retry"

check "a process that always ends at its start" "ends-at-its-start-always dead" fails "dead 2" \
  "   Fake.dead: failed again"

check "an assertion beside a process that ended at its start" "fails-an-assertion assertion
ends-at-its-start-once flaky" fails "assertion 1
flaky 2" "   Fake.flaky: passed on its retry
   Fake.assertion"

check "a plain command that fails without a word" "ends-at-its-start-once! plain" fails "plain 1" \
  "   Fake.plain"

check "a suite that passes" "passes ok" passes "ok 1" \
  "== no test was retried: every test passed on its first run"

[ $status -eq 0 ] && echo "the test command retries only a process that ended before any test ran"
exit $status
