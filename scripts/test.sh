#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the sources with clang-tidy, runs the rules'
# native tests, builds the release twice to prove it reproducible (and plays a session with it),
# builds and runs the suite under Wine, then builds again with undefined-behaviour traps and runs
# the suite on that build too, and last proves that the archives ship the very DLL and inspector
# the release-build suite ran on.
# The companion tools' native tests run after the rules'; the archive's mod files (the plugin
# file, the compiled scripts, their sources) are proved the build's bytes after the DLL.
# Fails at the first stage that fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$NORVALE_ROOT"

norvale_install_packages
mkdir -p build
norvale_build build/test
norvale_lint build/test
norvale_native_rules build/native
norvale_companion_tests build/companion
norvale_lint_companion build/companion

echo "== the release: archive, reproducibility, a session in the simulator"
bash scripts/release.sh --check-reproducible

norvale_start_wine "$NORVALE_ROOT/build/wineprefix"

echo "== tests on the build with undefined-behaviour traps"
norvale_build build/ubsan -DNORVALE_SANITIZE=ON
norvale_ctest build/ubsan

echo "== tests on the release build"
norvale_ctest build/test

echo "== the archive ships the DLL the tests ran on"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/test/CMakeCache.txt)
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
