#!/usr/bin/env bash
# Checks the project's test command against a tiny fake suite: a failed assertion or a crash
# after a test started fails the run on its first try, and only a process that ended before any
# test ran, without GoogleTest's output, is run once more; and the same for the listing of a
# program's tests, which CMake's discovery makes before the first test.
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

# What every case checks of its run: its result ($2 the exit code, $3 passes or fails as
# expected), how often each program ran, and the lines ($5) its log ($4) must hold.
expect_result() {
  local title=$1 code=$2 expected=$3 actual=fails
  [ "$code" -eq 0 ] && actual=passes
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $title: the run $actual, expected it $expected"; status=1
  fi
}

# $2: a file of one line a run (none when it is not there); $3 the runs expected; $4 what ran.
expect_count() {
  local title=$1 file=$2 expected=$3 what=$4 actual
  actual=$(cat "$file" 2>/dev/null | wc -l)
  if [ "$actual" -ne "$expected" ]; then
    echo "FAIL $title: $what $actual time(s), expected $expected"; status=1
  fi
}

expect_log() {
  local title=$1 log=$2 says=$3 line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    if ! printf '%s\n' "$log" | grep -qxF -- "$line"; then
      echo "FAIL $title: the log lacks the line: $line"; status=1
    fi
  done <<<"$says"
  [ $status -eq 0 ] || printf '%s\n' "---- log of $title" "$log" "----"
}

# One case: a suite of "behaviour name" lines, each a GoogleTest process unless its behaviour
# ends in "!" (a plain command); the run's expected result; the runs each test should have had;
# and lines the log must hold.
check() {
  local title=$1 suite=$2 expected=$3 runs=$4 says=$5
  local dir="$work/$title" behaviour name filter log
  mkdir -p "$dir"
  cp "$work/fake.sh" "$dir/fake.sh"
  : >"$dir/CTestTestfile.cmake"
  while read -r behaviour name; do
    filter="--gtest_filter=Fake.$name"
    case $behaviour in *!) behaviour=${behaviour%!}; filter="" ;; esac
    echo "add_test([=[Fake.$name]=] sh \"$dir/fake.sh\" $behaviour $name $filter)" >>"$dir/CTestTestfile.cmake"
  done <<<"$suite"
  log=$(NORVALE_JOBS=2 norvale_ctest "$dir" 2>&1)
  expect_result "$title" $? "$expected"
  while read -r name count; do
    [ -n "$name" ] || continue
    expect_count "$title" "$dir/runs-$name" "$count" "$name ran"
  done <<<"$runs"
  expect_log "$title" "$log" "$says"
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

# The fake test program of a discovered suite, listed as CMake's discovery at test time lists it
# (its file name is its behaviour, then "-", then its name): each listing is counted in
# lists-<name>, each test run in runs-<name>.
cat >"$work/program.sh" <<'PROGRAM'
#!/bin/sh
file=$(basename "$0" .sh)
behaviour=${file%-*} name=${file##*-}
here=$(dirname "$0")
case "$*" in
  *--gtest_list_tests*)
    echo x >>"$here/lists-$name"
    count=$(wc -l <"$here/lists-$name")
    case $behaviour in
      ends-at-its-start-once) [ "$count" -gt 1 ] || exit 3 ;;
      ends-at-its-start-always) exit 3 ;;
      crashes-while-listing) echo "Fake$name."; kill -SEGV $$ ;;
      fails-after-printing) echo "Fake$name."; exit 3 ;;
    esac
    echo "Fake$name."; echo "  works"; exit 0 ;;
esac
echo x >>"$here/runs-$name"
echo "[ RUN      ] Fake$name.works"; echo "[       OK ] Fake$name.works"
PROGRAM

# One case of discovery: programs as "behaviour name" lines, in the order CMake lists them; the
# run's expected result; "name listings runs" lines; lines the log must hold.
check_listing() {
  local title=$1 programs=$2 expected=$3 counts=$4 says=$5
  local dir="$work/$title" behaviour name log lists runs
  mkdir -p "$dir"
  {
    echo "cmake_minimum_required(VERSION 3.25)"
    echo "project(fake NONE)"
    echo "enable_testing()"
    echo "include(GoogleTest)"
  } >"$dir/CMakeLists.txt"
  while read -r behaviour name; do
    cp "$work/program.sh" "$dir/$behaviour-$name.sh"
    {
      echo "add_executable($name IMPORTED)"
      echo "set_target_properties($name PROPERTIES IMPORTED_LOCATION \"$dir/$behaviour-$name.sh\""
      echo "  CROSSCOMPILING_EMULATOR sh)"
      echo "gtest_discover_tests($name DISCOVERY_MODE PRE_TEST)"
    } >>"$dir/CMakeLists.txt"
  done <<<"$programs"
  cmake -S "$dir" -B "$dir/build" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; status=1; return; }
  log=$(NORVALE_JOBS=2 norvale_ctest "$dir/build" 2>&1)
  expect_result "$title" $? "$expected"
  while read -r name lists runs; do
    [ -n "$name" ] || continue
    expect_count "$title" "$dir/lists-$name" "$lists" "$name was listed"
    expect_count "$title" "$dir/runs-$name" "$runs" "$name's test ran"
  done <<<"$counts"
  expect_log "$title" "$log" "$says"
}

check_listing "a listing that ends at its start once" "lists first
ends-at-its-start-once flaky
lists last" passes "first 1 1
flaky 2 1
last 1 1" "== listing the tests of ends-at-its-start-once-flaky.sh ended before it printed a line: once more, alone
   ends-at-its-start-once-flaky.sh: listed on its retry
== no test was retried: every test passed on its first run"

check_listing "two listings that each end at their start once" "ends-at-its-start-once one
ends-at-its-start-once two" passes "one 2 1
two 2 1" "   ends-at-its-start-once-one.sh: listed on its retry
   ends-at-its-start-once-two.sh: listed on its retry"

check_listing "a listing that always ends at its start" "lists first
ends-at-its-start-always dead" fails "first 1 0
dead 2 0" "== listing the tests of ends-at-its-start-always-dead.sh ended at its start again: failed again"

check_listing "a listing that crashes after it printed" "crashes-while-listing broken
lists last" fails "broken 1 0
last 0 0" "== listing the tests failed, and not by a program ending at its start without a word; nothing was retried"

check_listing "a listing that printed and then failed" "fails-after-printing said
lists last" fails "said 1 0
last 0 0" "== listing the tests failed, and not by a program ending at its start without a word; nothing was retried"

[ $status -eq 0 ] && echo "the test command retries only a process that ended before any test ran"
exit $status
