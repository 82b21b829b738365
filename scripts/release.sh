#!/usr/bin/env bash
# Builds the release DLL and says where it is.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$NORVALE_ROOT"

norvale_install_packages
mkdir -p build
norvale_build build/release -DNORVALE_TESTS=OFF
echo "built: build/release/bin/Norvale.dll"
