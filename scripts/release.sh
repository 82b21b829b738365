#!/usr/bin/env bash
# Builds the release, writes the mod archive dist/Norvale-<version>.zip and the players' co-save
# inspector dist/Norvale-Inspect-<version>.zip, and plays one example scenario with the
# simulator under Wine.
#   --check-reproducible  also builds the shipped files (Norvale.dll, norvale_inspect.exe, the
#                         mod's files in bin/mod) of a copy of the sources in another folder,
#                         without the tests, and fails unless they and both archives are byte
#                         for byte the same
#   --from DIR            packages and plays the cross build already made in DIR instead of
#                         building build/release (the test command passes its own build, so that
#                         the archive holds the very bytes its suite runs on)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$NORVALE_ROOT"

check=no
from=""
while [ $# -gt 0 ]; do
  case $1 in
    --check-reproducible) check=yes ;;
    --from) [ $# -gt 1 ] || { echo "usage: $0 [--check-reproducible] [--from DIR]" >&2; exit 2; }
      from=$2; shift ;;
    *) echo "usage: $0 [--check-reproducible] [--from DIR]" >&2; exit 2 ;;
  esac
  shift
done

# Zips the named entries of a staging folder into $2, then removes the folder. Fixed times,
# modes and order, and no extra attributes (zip -X), so that the same files give the same bytes.
norvale_zip() {
  local stage=$1 zip=$2
  shift 2
  (
    cd "$stage"
    chmod 644 "$@"
    TZ=UTC touch -d '1980-01-01 00:00:00' "$@"
    rm -f "$zip"
    TZ=UTC zip -X -D -q "$zip" "$@"
  )
  rm -rf "$stage"
}

# The archive, laid out relative to the game's Data folder as mod managers expect.
norvale_package() {
  local bin=$1 zip=$2
  local stage
  stage=$(mktemp -d)
  mkdir -p "$stage/SKSE/Plugins"
  cp "$bin/Norvale.dll" release/Norvale.ini "$stage/SKSE/Plugins/"
  cp release/Norvale-README.txt "$stage/"
  # The plugin file, the compiled scripts and their sources, as the build laid them out.
  (cd "$bin/mod" && cp --parents $NORVALE_MOD_FILES "$stage/")
  norvale_zip "$stage" "$zip" Norvale-README.txt SKSE/Plugins/Norvale.dll SKSE/Plugins/Norvale.ini \
    $NORVALE_MOD_FILES
}

# The inspector's archive: the program and its readme at the top, nothing laid out for the Data
# folder, so that a mod manager has nothing to install from it.
norvale_package_inspect() {
  local bin=$1 zip=$2
  local stage
  stage=$(mktemp -d)
  cp "$bin/norvale_inspect.exe" "$stage/"
  cp release/Norvale-Inspect-README.txt "$stage/"
  norvale_zip "$stage" "$zip" Norvale-Inspect-README.txt norvale_inspect.exe
}

norvale_install_packages
mkdir -p build dist
build=${from:-build/release}
if [ -z "$from" ]; then
  norvale_build build/release -DNORVALE_TESTS=OFF
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
archive="$NORVALE_ROOT/dist/Norvale-$version.zip"
norvale_package "$build/bin" "$archive"
inspect="$NORVALE_ROOT/dist/Norvale-Inspect-$version.zip"
norvale_package_inspect "$build/bin" "$inspect"
echo "built: $build/bin/Norvale.dll"
echo "archive: dist/Norvale-$version.zip"
zip -sf "$archive"
echo "archive: dist/Norvale-Inspect-$version.zip"
zip -sf "$inspect"

if [ "$check" = yes ]; then
  # Another source folder and another build folder: no path or time may reach the output. Only
  # what ships is built: the DLL, the inspector and the mod's files (made by the companion tools
  # that this build builds for itself from the copy).
  copy="$NORVALE_ROOT/build/release-check"
  rm -rf "$copy"
  mkdir -p "$copy/src"
  norvale_copy_sources "$copy/src"
  (NORVALE_ROOT="$copy/src" norvale_configure "$copy/build" -DNORVALE_TESTS=OFF &&
    cmake --build "$copy/build" -j "$(nproc)" --target Norvale norvale_inspect norvale_companion) \
    >"$copy.build.log" 2>&1 || { cat "$copy.build.log"; exit 1; }
  norvale_package "$copy/build/bin" "$copy/Norvale-$version.zip"
  norvale_package_inspect "$copy/build/bin" "$copy/Norvale-Inspect-$version.zip"
  cmp "$build/bin/Norvale.dll" "$copy/build/bin/Norvale.dll"
  for f in $NORVALE_MOD_FILES; do cmp "$build/bin/mod/$f" "$copy/build/bin/mod/$f"; done
  cmp "$archive" "$copy/Norvale-$version.zip"
  cmp "$build/bin/norvale_inspect.exe" "$copy/build/bin/norvale_inspect.exe"
  cmp "$inspect" "$copy/Norvale-Inspect-$version.zip"
  echo "reproducible: a second build in $copy gives the same Norvale.dll, norvale_inspect.exe, mod files and archives"
fi

# The test command's Wine server when it runs us, else one of our own.
if [ -n "${NORVALE_WINE_SERVER:-}" ]; then
  export WINEPREFIX=$NORVALE_WINE_SERVER WINEDEBUG=-all
else
  norvale_start_wine "$NORVALE_ROOT/build/release-wine"
fi
"$WINE" "$build/bin/norvale_play.exe" --dir "$build/play" examples/one-night.scenario
