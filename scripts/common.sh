# Shared by the project's commands: the packages they need and a Wine that runs unattended.
# Sourced, not run.

NORVALE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NORVALE_PACKAGES="cmake make g++ g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 googletest zip unzip clang-tidy git"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64

# Installs whatever is missing; a machine that has everything is left alone.
norvale_install_packages() {
  local missing=""
  for p in $NORVALE_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
  fi
}

# Copies the sources of $NORVALE_ROOT into the folder $1: from a git checkout the files git keeps
# or would keep (none that it ignores); from a plain copy of the sources, or where git cannot
# read the checkout, every file but what the checkout ignores (the build folders and dist/).
norvale_copy_sources() {
  local to=$1 top
  mkdir -p "$to"
  top=$(git -C "$NORVALE_ROOT" rev-parse --show-toplevel 2>/dev/null) || top=""
  if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$NORVALE_ROOT" && pwd -P)" ]; then
    (cd "$NORVALE_ROOT" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$to"
  else
    (cd "$NORVALE_ROOT" && tar --anchored --exclude='./build*' --exclude=./dist --exclude=./.git -cf - .) |
      tar -xf - -C "$to"
  fi
}

# Configures a cross build in $1; further arguments go to cmake.
norvale_configure() {
  local dir=$1
  shift
  mkdir -p "$(dirname "$dir")"
  cmake -S "$NORVALE_ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$NORVALE_ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}

# Configures and builds into $1 with the cross toolchain; further arguments go to cmake.
norvale_build() {
  norvale_configure "$@"
  cmake --build "$1" -j "$(nproc)"
}

# The flags of a build that only tests run (the native tests' builds, the trap build): -O1 in
# place of -O3. The checks are compiled in at every level, and fewer are optimised away at -O1;
# a build at -O3 costs two or three times the compiler's time for nothing more checked.
NORVALE_TEST_BUILD_FLAGS=(-DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG")

# clang-tidy over the plugin's sources and its rules, the substitute and the tools (checks in
# the .clang-tidy files), with the compile commands of the build in $1; clang needs to be shown
# the cross compiler's C++ headers, which the compiler itself names (its include search path).
# Any finding fails the run.
norvale_cxx_include_dirs() {
  x86_64-w64-mingw32-g++-posix -xc++ -E -v /dev/null 2>&1 >/dev/null |
    sed -n '/^#include <...> search starts here:/,/^End of search list./p' | sed -n 's|^ \(.*/c++.*\)$|\1|p'
}

norvale_lint() {
  local dirs extra="" sources
  dirs=$(norvale_cxx_include_dirs)
  [ -n "$dirs" ] || { echo "the cross compiler names no C++ header directory" >&2; return 1; }
  for d in $dirs; do extra="$extra --extra-arg=-isystem$d"; done
  sources=$(cd "$NORVALE_ROOT" && ls platform/*.cpp settings/*.cpp log/*.cpp plugin/*.cpp experience/*.cpp script/*.cpp persistence/*.cpp \
    rules/*.cpp substitute/*/*.cpp tools/*/*.cpp)
  # One file a process, on every core: clang-tidy checks each file on its own anyway.
  (cd "$NORVALE_ROOT" && printf '%s\n' $sources | xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$1" $extra)
}

# Runs the suite of the build in $1 on $NORVALE_JOBS cores (every core unless set). A failed
# test is retried once, alone, only when its process ended before any test ran, without a line
# of GoogleTest's ("[ RUN      ]"): the machinery's fault (Wine ending a process at its start),
# not the test's. A failed assertion or a crash after a test started is never retried, however
# rare: the race tests exist to catch exactly what fails now and then. The end of the log says
# which tests were retried and why. The tests are listed first, under the same rule
# (norvale_discover).
norvale_ctest() {
  local dir=$1 temporary="$1/Testing/Temporary" first failed number name status=0
  local retried="" kept=""
  norvale_discover "$dir" || return 1
  # A run that ends before its tests (a discovery that timed out) must not be read as the
  # failures of an earlier run.
  rm -f "$temporary/LastTest.log" "$temporary/LastTestsFailed.log"
  if ctest --test-dir "$dir" --output-on-failure -j "${NORVALE_JOBS:-$(nproc)}"; then
    norvale_discovery_summary
    echo "== no test was retried: every test passed on its first run"
    return 0
  fi
  if [ ! -s "$temporary/LastTestsFailed.log" ]; then
    echo "== ctest failed without a failed test to show for it (see above); nothing was retried"
    return 1
  fi
  first="$temporary/FirstRun.log"
  failed="$temporary/FirstRunFailed.log"
  cp "$temporary/LastTest.log" "$first"
  cp "$temporary/LastTestsFailed.log" "$failed"
  while IFS= read -r line; do
    number=${line%%:*}
    name=${line#*:}
    if norvale_ended_before_any_test "$first" "$name"; then
      echo "== $name ended before any test ran, without GoogleTest's output: once more, alone"
      if ctest --test-dir "$dir" --output-on-failure -I "$number,$number" </dev/null; then
        retried="$retried$name: passed on its retry"$'\n'
      else
        retried="$retried$name: failed again"$'\n'
        status=1
      fi
    else
      kept="$kept$name"$'\n'
      status=1
    fi
  done <"$failed"
  norvale_discovery_summary
  echo "== retried once, alone, because the process ended before any test ran (no \"[ RUN      ]\" line):"
  if [ -n "$retried" ]; then printf '%s' "$retried" | sed 's/^/   /'; else echo "   none"; fi
  echo "== failed after a test had started (a failed assertion or a crash), not retried:"
  if [ -n "$kept" ]; then printf '%s' "$kept" | sed 's/^/   /'; else echo "   none"; fi
  return $status
}

# Lists the tests of every test program of the build in $1 before any test runs. CMake's
# discovery at test time starts each program under Wine once, to list its tests, and a program
# that Wine ends at its start there would end the whole run before its first test. The tests'
# rule holds for it: a listing that ended without a line of output is tried once more, alone
# (the listings run one after another, before the suite), and the log says so; a listing that
# printed anything, timed out, or failed twice fails the run.
norvale_discover() {
  local dir=$1 log="$1/Testing/Temporary/Discovery.log" programs program tried="|"
  NORVALE_DISCOVERY_RETRIED=""
  mkdir -p "$dir/Testing/Temporary"
  until ctest --test-dir "$dir" -N >"$log" 2>&1; do
    if ! programs=$(norvale_silent_listings "$log"); then
      cat "$log"
      echo "== listing the tests failed, and not by a program ending at its start without a word; nothing was retried"
      return 1
    fi
    for program in $programs; do
      if [[ $tried == *"|$program|"* ]]; then
        cat "$log"
        echo "== listing the tests of $program ended at its start again: failed again"
        return 1
      fi
      tried="$tried$program|"
      echo "== listing the tests of $program ended before it printed a line: once more, alone"
      NORVALE_DISCOVERY_RETRIED="$NORVALE_DISCOVERY_RETRIED$program"$'\n'
    done
  done
}

# The file names of the programs whose listing, in the log $1 of ctest -N, ended with an exit code
# and no line of output; fails when the log holds no such failure or any other one.
norvale_silent_listings() {
  awk '
    /^ *Error running test executable\.$/ { block = 1; silent = 1; exited = 0; output = 0; program = ""; next }
    !block { next }
    /^ *Path: / { program = $NF; sub(/\047$/, "", program); sub(/.*\//, "", program); next }
    /^ *Result: [0-9]+$/ { exited = 1; next }
    /^ *Output:$/ { output = 1; next }
    /^Call Stack/ {
      if (silent && exited && program != "") { print program; found = 1 } else { other = 1 }
      block = 0; next
    }
    output && /[^ \t]/ { silent = 0 }
    END { exit !(found && !other && !block) }' "$1"
}

# The listings that were tried once more, for the end of the log.
norvale_discovery_summary() {
  [ -n "${NORVALE_DISCOVERY_RETRIED:-}" ] || return 0
  echo "== listed once more, alone, because the listing ended before it printed a line:"
  printf '%s' "$NORVALE_DISCOVERY_RETRIED" | sed 's/^/   /; s/$/: listed on its retry/'
}

# Whether the test named $2, in the ctest log $1, was a GoogleTest process (run with a filter)
# whose output holds no "[ RUN      ]" line: it ended before its test began.
norvale_ended_before_any_test() {
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / { line = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", line); mine = line == name; next }
    !mine { next }
    /^Command: / { gtest = index($0, "--gtest_filter=") > 0; next }
    /^Output:$/ { output = 1; next }
    /^<end of output>$/ { output = 0; mine = 0; found = 1; next }
    output && index($0, "[ RUN      ]") > 0 { ran = 1 }
    END { exit !(found && gtest && !ran) }' "$1"
}

# A prefix of our own, one persistent server with every descriptor detached, and one warm-up
# run that starts Wine's background services before anything reads our output pipes.
norvale_start_wine() {
  norvale_serve_wine "$1"
  trap norvale_stop_wine EXIT
}

# The same without the trap, for a caller that stops the server itself (the test command, whose
# stages share one server). NORVALE_WINE_SERVER names the prefix whose server is running, so
# that a command run by the test command (the release command) uses it and leaves it running.
norvale_serve_wine() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -u </dev/null >/dev/null 2>&1
    "$WINESERVER" -w
  fi
  setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 &
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
  export NORVALE_WINE_SERVER=$WINEPREFIX
}

norvale_stop_wine() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}

# The rules' native tests, away from Wine: built into $1 with the system's g++ and GoogleTest
# and run by ctest, whose closing line tells the log how many passed. NORVALE_JOBS, if set,
# bounds the parallel jobs.
norvale_native_rules() {
  local dir=$1 start=$SECONDS jobs=${NORVALE_JOBS:-$(nproc)}
  local NORVALE_PACKAGES="g++ googletest"
  norvale_install_packages
  mkdir -p "$dir"
  cmake -S "$NORVALE_ROOT/tests/native" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${NORVALE_TEST_BUILD_FLAGS[@]}" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || return 1
  echo "the rules' native tests: built and run in $((SECONDS - start)) s"
}

# The mod's Data-folder files that the companion build makes into bin/mod, as the archive holds
# them.
NORVALE_MOD_FILES="Norvale.esp Scripts/Norvale.pex Scripts/NorvaleSleep.pex Scripts/NorvaleMenu.pex Source/Scripts/Norvale.psc Source/Scripts/NorvaleSleep.psc Source/Scripts/NorvaleMenu.psc"

# The companion tools' native tests (the script compiler, the plugin writer, the readers, the
# dump), built into $1 with the system's g++ and the address and undefined-behaviour checks on
# (at -O1, NORVALE_TEST_BUILD_FLAGS); the log keeps ctest's output, the closing line tells how
# many passed.
norvale_companion_tests() {
  local dir=$1 start=$SECONDS jobs=${NORVALE_JOBS:-$(nproc)}
  mkdir -p "$dir"
  cmake -S "$NORVALE_ROOT/companion" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DNORVALE_COMPANION_TESTS=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${NORVALE_TEST_BUILD_FLAGS[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$dir.ctest.log" 2>&1 || { cat "$dir.ctest.log"; return 1; }
  grep "tests passed" "$dir.ctest.log"
  echo "the companion tools' native tests: built and run in $((SECONDS - start)) s"
}

# clang-tidy over the companion tools' sources (the same checks), with the compile commands of
# the native companion build in $1 (norvale_companion_tests makes it); their headers are checked
# too. Any finding fails the run.
norvale_lint_companion() {
  local sources
  sources=$(cd "$NORVALE_ROOT" && ls companion/*/*.cpp)
  (cd "$NORVALE_ROOT" && printf '%s\n' $sources |
    xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$1" --header-filter='.*/companion/.*')
}

# The test command's stages, run as a small make: a stage starts as soon as every stage it needs
# has passed, beside whatever else is running, so that a core one stage leaves idle (a link, a
# test that waits, Wine starting) goes to another. Each stage's output goes to a log of its own,
# printed whole when the stage ends, followed by its time. After a failure nothing more starts;
# the stages already running are waited for and their logs shown too, and the run fails. A need
# that names no stage, or stages that need each other in a circle, fail the run before anything
# starts: such a stage could never run, and a suite would drop out of the run without a word.
# Each stage runs in a process group of its own, which INT (Ctrl-C) or TERM to the runner stops
# whole: the builds and suites a stage started end with it.
# norvale_stage ID TITLE "NEEDED IDS" [--nice] COMMAND...: --nice runs it at a lower priority,
# for a stage nothing waits on, so that the stages on the way to the suites go first.
NORVALE_STAGE_IDS=()
declare -A NORVALE_STAGE_TITLE NORVALE_STAGE_NEEDS NORVALE_STAGE_COMMAND NORVALE_STAGE_NICE
declare -A NORVALE_STAGE_STATE NORVALE_STAGE_PID NORVALE_STAGE_BEGAN NORVALE_STAGE_SECONDS

norvale_stage() {
  local id=$1 title=$2 needs=$3
  shift 3
  NORVALE_STAGE_NICE[$id]=no
  if [ "$1" = --nice ]; then
    NORVALE_STAGE_NICE[$id]=yes
    shift
  fi
  NORVALE_STAGE_IDS+=("$id")
  NORVALE_STAGE_TITLE[$id]=$title
  NORVALE_STAGE_NEEDS[$id]=$needs
  NORVALE_STAGE_COMMAND[$id]=$(printf '%q ' "$@")
  NORVALE_STAGE_STATE[$id]=waiting
}

# Seconds since $1 (an EPOCHREALTIME), to a tenth.
norvale_seconds_since() {
  local now=$EPOCHREALTIME
  awk -v a="$1" -v b="$now" 'BEGIN { printf "%.1f", b - a }'
}

norvale_stage_begin() {
  local id=$1 log="$NORVALE_ROOT/build/stages/$1.log" monitor=${-//[^m]/}
  echo "== started: ${NORVALE_STAGE_TITLE[$id]} (at $(norvale_seconds_since "$NORVALE_RUN_BEGAN") s)"
  # Job control for this start only: the stage becomes a process group of its own, which the
  # runner can stop whole, and it does not ignore INT as a script's background command does.
  set -m
  (
    set +m -euo pipefail
    # The processor time of the stage and everything it ran, for the table, and the sign that
    # it ended.
    trap "times >$(printf %q "${log%.log}.times"); : >$(printf %q "${log%.log}.ended")" EXIT
    [ "${NORVALE_STAGE_NICE[$id]}" = no ] || renice -n 10 -p "$BASHPID" >/dev/null
    eval "${NORVALE_STAGE_COMMAND[$id]}"
  ) </dev/null >"$log" 2>&1 &
  NORVALE_STAGE_PID[$id]=$!
  [ -n "$monitor" ] || set +m
  NORVALE_STAGE_BEGAN[$id]=$EPOCHREALTIME
  NORVALE_STAGE_STATE[$id]=running
}

# Starts every waiting stage whose needs have passed; one whose need failed or never ran is
# marked as not run.
norvale_stages_start_ready() {
  local id need ready
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    [ "${NORVALE_STAGE_STATE[$id]}" = waiting ] || continue
    ready=yes
    for need in ${NORVALE_STAGE_NEEDS[$id]}; do
      case ${NORVALE_STAGE_STATE[$need]} in
        passed) ;;
        failed | "not run") NORVALE_STAGE_STATE[$id]="not run"; ready=no; break ;;
        *) ready=no ;;
      esac
    done
    [ $ready = no ] || norvale_stage_begin "$id"
  done
}

# The first running stage that has ended, if any. Not `wait -n`: a job that ended while the shell
# ran something else is no longer a job that `wait -n` sees, though `wait` still has its status.
norvale_ended_stage() {
  local id
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    [ "${NORVALE_STAGE_STATE[$id]}" = running ] || continue
    if [ -e "$NORVALE_ROOT/build/stages/$id.ended" ] || ! kill -0 "${NORVALE_STAGE_PID[$id]}" 2>/dev/null; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# Every need names a declared stage, and every stage can be placed after all it needs (none
# needs itself, or another that needs it back): otherwise says which and fails.
norvale_stages_check_needs() {
  local id need ready progress=yes stuck="" sound=yes
  local -A placed=()
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    for need in ${NORVALE_STAGE_NEEDS[$id]}; do
      if [ -z "${NORVALE_STAGE_TITLE[$need]+declared}" ]; then
        echo "== the stage $id needs \"$need\", which no stage of the run declares"
        sound=no
      fi
    done
  done
  [ $sound = yes ] || return 1
  while [ $progress = yes ]; do
    progress=no
    for id in "${NORVALE_STAGE_IDS[@]}"; do
      [ -z "${placed[$id]:-}" ] || continue
      ready=yes
      for need in ${NORVALE_STAGE_NEEDS[$id]}; do
        [ -n "${placed[$need]:-}" ] || ready=no
      done
      if [ $ready = yes ]; then
        placed[$id]=yes
        progress=yes
      fi
    done
  done
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    [ -n "${placed[$id]:-}" ] || stuck="$stuck $id"
  done
  [ -z "$stuck" ] && return 0
  echo "== these stages need each other in a circle, or need a stage that does, and could never start:$stuck"
  return 1
}

# On INT or TERM: stops the process group of every running stage (TERM, then KILL for what is
# left after 10 s), shows what each had written, the table, and ends the run with the signal's
# exit code.
norvale_stages_stop() {
  local signal=$1 code=$2 id deadline
  trap '' INT TERM
  echo "== $signal: stopping every stage that runs, and all it started"
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    [ "${NORVALE_STAGE_STATE[$id]}" = running ] || continue
    kill -TERM -- "-${NORVALE_STAGE_PID[$id]}" 2>/dev/null || true
  done
  deadline=$((SECONDS + 10))
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    [ "${NORVALE_STAGE_STATE[$id]}" = running ] || continue
    wait "${NORVALE_STAGE_PID[$id]}" 2>/dev/null || true
    while kill -0 -- "-${NORVALE_STAGE_PID[$id]}" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
      sleep 0.1
    done
    kill -KILL -- "-${NORVALE_STAGE_PID[$id]}" 2>/dev/null || true
    NORVALE_STAGE_SECONDS[$id]=$(norvale_seconds_since "${NORVALE_STAGE_BEGAN[$id]}")
    NORVALE_STAGE_STATE[$id]=stopped
    echo "== ${NORVALE_STAGE_TITLE[$id]}"
    cat "$NORVALE_ROOT/build/stages/$id.log"
    echo "== ${NORVALE_STAGE_TITLE[$id]}: stopped by $signal after ${NORVALE_STAGE_SECONDS[$id]} s; its log is above and in build/stages/$id.log"
  done
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    [ "${NORVALE_STAGE_STATE[$id]}" != waiting ] || NORVALE_STAGE_STATE[$id]="not run"
  done
  norvale_stage_table
  trap - INT TERM
  exit "$code"
}

norvale_run_stages() {
  local id status failed=no running title unrun=""
  norvale_stages_check_needs || { echo "== nothing was started"; return 1; }
  rm -rf "$NORVALE_ROOT/build/stages"
  mkdir -p "$NORVALE_ROOT/build/stages"
  NORVALE_RUN_BEGAN=${NORVALE_RUN_BEGAN:-$EPOCHREALTIME}
  trap 'norvale_stages_stop INT 130' INT
  trap 'norvale_stages_stop TERM 143' TERM
  while :; do
    if [ $failed = no ]; then norvale_stages_start_ready; fi
    running=no
    for id in "${NORVALE_STAGE_IDS[@]}"; do
      [ "${NORVALE_STAGE_STATE[$id]}" != running ] || running=yes
    done
    [ $running = yes ] || break
    until id=$(norvale_ended_stage); do sleep 0.2; done
    if wait "${NORVALE_STAGE_PID[$id]}"; then status=0; else status=$?; fi
    NORVALE_STAGE_SECONDS[$id]=$(norvale_seconds_since "${NORVALE_STAGE_BEGAN[$id]}")
    title=${NORVALE_STAGE_TITLE[$id]}
    echo "== $title"
    cat "$NORVALE_ROOT/build/stages/$id.log"
    if [ "$status" -eq 0 ]; then
      NORVALE_STAGE_STATE[$id]=passed
      echo "== $title: passed in ${NORVALE_STAGE_SECONDS[$id]} s"
    else
      NORVALE_STAGE_STATE[$id]=failed
      failed=yes
      echo "== $title: FAILED (exit code $status) after ${NORVALE_STAGE_SECONDS[$id]} s; its log is above and in build/stages/$id.log"
    fi
  done
  trap - INT TERM
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    [ "${NORVALE_STAGE_STATE[$id]}" != waiting ] || NORVALE_STAGE_STATE[$id]="not run"
    [ "${NORVALE_STAGE_STATE[$id]}" != "not run" ] || unrun="$unrun $id"
  done
  norvale_stage_table
  # A stage left unrun with no failure to stop it is a stage the run lost: a failure too.
  if [ $failed = no ] && [ -n "$unrun" ]; then
    echo "== FAILED: no stage failed, but these never ran:$unrun"
    return 1
  fi
  [ $failed = no ]
}

# The processor seconds (user and system, of the stage and all it ran) that `times` wrote for
# stage $1; "-" when it wrote none.
norvale_stage_cpu() {
  local file="$NORVALE_ROOT/build/stages/$1.times"
  [ -s "$file" ] || { echo -; return; }
  tr 'ms' '  ' <"$file" | awk '{ for (i = 1; i <= NF; i += 2) total += 60 * $i + $(i + 1) }
    END { printf "%.1f", total }'
}

# One line a stage, in the order they were declared: its seconds from start to end, the processor
# seconds it used and how it ended; then the whole run's. Stages run side by side, so their
# seconds add up to more than the total; their processor seconds are what the cores had to give.
norvale_stage_table() {
  local id
  echo "== the stages' times (wall: seconds from the stage's start to its end, stages overlap; cpu: processor seconds):"
  printf '   %7s  %7s  %-7s  %s\n' wall cpu result stage
  for id in "${NORVALE_STAGE_IDS[@]}"; do
    printf '   %7s  %7s  %-7s  %s\n' "${NORVALE_STAGE_SECONDS[$id]:--}" "$(norvale_stage_cpu "$id")" \
      "${NORVALE_STAGE_STATE[$id]}" "${NORVALE_STAGE_TITLE[$id]}"
  done
  printf '   %7s  %7s  %-7s  %s\n' "$(norvale_seconds_since "$NORVALE_RUN_BEGAN")" "" "" "total, on $(nproc) core(s)"
}
