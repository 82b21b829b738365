#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the sources with clang-tidy, runs the rules'
# native tests and the companion tools' (and clang-tidy over those), makes the release archives
# from the test build and proves them reproducible by a second build from a copy of the sources
# (and plays a session with it), runs the suite under Wine on that build, builds again with
# undefined-behaviour traps and runs the suite on that build too, and last proves that the
# archives ship the very DLL, inspector and mod files the release-build suite ran on.
# The stages run side by side wherever one needs nothing of another (see norvale_run_stages);
# each stage's log is printed when it ends, with its time, and a table of every stage's seconds
# closes the log. Any stage that fails fails the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$NORVALE_ROOT"
NORVALE_RUN_BEGAN=$EPOCHREALTIME

# The archives hold the bytes of the build the release-build suite ran on.
norvale_check_shipped() {
  local version shipped f
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/test/CMakeCache.txt)
  echo "== the archive ships the DLL the tests ran on"
  shipped=build/shipped-Norvale.dll
  unzip -p "dist/Norvale-$version.zip" SKSE/Plugins/Norvale.dll >"$shipped"
  cmp "$shipped" build/test/bin/Norvale.dll
  echo "the same bytes: dist/Norvale-$version.zip SKSE/Plugins/Norvale.dll and build/test/bin/Norvale.dll"

  echo "== the inspector's archive ships the inspector the tests ran"
  shipped=build/shipped-norvale_inspect.exe
  unzip -p "dist/Norvale-Inspect-$version.zip" norvale_inspect.exe >"$shipped"
  cmp "$shipped" build/test/bin/norvale_inspect.exe
  echo "the same bytes: dist/Norvale-Inspect-$version.zip norvale_inspect.exe and build/test/bin/norvale_inspect.exe"

  echo "== the archive ships the mod's files the build made"
  for f in $NORVALE_MOD_FILES; do
    unzip -p "dist/Norvale-$version.zip" "$f" >build/shipped-file
    cmp build/shipped-file "build/test/bin/mod/$f"
  done
  echo "the same bytes: $NORVALE_MOD_FILES in dist/Norvale-$version.zip and build/test/bin/mod"

  # The menu framework's classes are the framework's to ship: a copy of ours in a player's
  # Data\Scripts would replace its code for every mod's menu.
  echo "== the archive ships no script of the menu framework's"
  if unzip -Z1 "dist/Norvale-$version.zip" | grep -i '\(^\|/\)SKI_'; then
    echo "dist/Norvale-$version.zip holds the framework's files above"
    return 1
  fi
  echo "no SKI_* file in dist/Norvale-$version.zip"
}

# One Wine server for every stage that runs Windows programs, stopped when the run ends.
norvale_stop_wine_at_exit() {
  [ -z "${NORVALE_WINE_SERVER:-}" ] || norvale_stop_wine
}
export WINEPREFIX="$NORVALE_ROOT/build/wineprefix" WINEDEBUG=-all NORVALE_WINE_SERVER="$NORVALE_ROOT/build/wineprefix"
trap norvale_stop_wine_at_exit EXIT
mkdir -p build

norvale_stage packages "the packages" "" norvale_install_packages
norvale_stage wine "a Wine prefix and server" "packages" norvale_serve_wine "$WINEPREFIX"
norvale_stage build "the test build" "packages" norvale_build build/test -DNORVALE_QUICK_TEST_CODE=ON
norvale_stage lint "clang-tidy" "build" --nice norvale_lint build/test
norvale_stage rules "the rules' native tests" "packages" --nice norvale_native_rules build/native
norvale_stage companion "the companion tools' native tests" "packages" --nice \
  norvale_companion_tests build/companion
norvale_stage lint_companion "clang-tidy over the companion tools" "companion" --nice \
  norvale_lint_companion build/companion
norvale_stage release "the release: archives from the test build, reproducibility, a session in the simulator" \
  "build wine" bash scripts/release.sh --check-reproducible --from build/test
norvale_stage ubsan_build "the build with undefined-behaviour traps" "packages" \
  norvale_build build/ubsan -DNORVALE_SANITIZE=ON "${NORVALE_TEST_BUILD_FLAGS[@]}"
norvale_stage ubsan_tests "tests on the build with undefined-behaviour traps" "ubsan_build wine" \
  norvale_ctest build/ubsan
norvale_stage release_tests "tests on the release build" "build wine" norvale_ctest build/test
norvale_stage shipped "the archives ship the files the tests ran on" "release release_tests" \
  norvale_check_shipped
norvale_run_stages
