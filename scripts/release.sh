#!/usr/bin/env bash
# Builds the release, writes the mod archive dist/Norvale-<version>.zip and the players' co-save
# inspector dist/Norvale-Inspect-<version>.zip, and plays one example scenario with the
# simulator under Wine.
#   --check-reproducible  also builds a copy of the sources in another folder and fails unless
#                         its Norvale.dll, norvale_inspect.exe, the mod's files in bin/mod and
#                         both archives are byte for byte the same
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$NORVALE_ROOT"

check=no
for arg in "$@"; do
  case $arg in
    --check-reproducible) check=yes ;;
    *) echo "usage: $0 [--check-reproducible]" >&2; exit 2 ;;
  esac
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
norvale_build build/release -DNORVALE_TESTS=OFF
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
archive="$NORVALE_ROOT/dist/Norvale-$version.zip"
norvale_package build/release/bin "$archive"
inspect="$NORVALE_ROOT/dist/Norvale-Inspect-$version.zip"
norvale_package_inspect build/release/bin "$inspect"
echo "built: build/release/bin/Norvale.dll"
echo "archive: dist/Norvale-$version.zip"
zip -sf "$archive"
echo "archive: dist/Norvale-Inspect-$version.zip"
zip -sf "$inspect"

if [ "$check" = yes ]; then
  # Another source folder and another build folder: no path or time may reach the output.
  copy="$NORVALE_ROOT/build/release-check"
  rm -rf "$copy"
  mkdir -p "$copy/src"
  git ls-files -co --exclude-standard -z | tar --null -T - -cf - | tar -xf - -C "$copy/src"
  (NORVALE_ROOT="$copy/src" norvale_build "$copy/build" -DNORVALE_TESTS=OFF) >/dev/null
  norvale_package "$copy/build/bin" "$copy/Norvale-$version.zip"
  norvale_package_inspect "$copy/build/bin" "$copy/Norvale-Inspect-$version.zip"
  cmp build/release/bin/Norvale.dll "$copy/build/bin/Norvale.dll"
  for f in $NORVALE_MOD_FILES; do cmp "build/release/bin/mod/$f" "$copy/build/bin/mod/$f"; done
  cmp "$archive" "$copy/Norvale-$version.zip"
  cmp build/release/bin/norvale_inspect.exe "$copy/build/bin/norvale_inspect.exe"
  cmp "$inspect" "$copy/Norvale-Inspect-$version.zip"
  echo "reproducible: a second build in $copy gives the same Norvale.dll, norvale_inspect.exe, mod files and archives"
fi

norvale_start_wine "$NORVALE_ROOT/build/release-wine"
"$WINE" build/release/bin/norvale_play.exe --dir build/release/play examples/one-night.scenario
