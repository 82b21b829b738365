#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, and runs the suite under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$NORVALE_ROOT"

norvale_install_packages
mkdir -p build
norvale_build build/test
norvale_start_wine "$NORVALE_ROOT/build/wineprefix"
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
