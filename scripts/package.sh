#!/usr/bin/env bash
# Builds the program and its Debian package: build/package/verdalis-kernvista_VERSION_ARCH.deb (or
# $BUILD_DIR/package). Install it with `sudo apt install ./build/package/verdalis-kernvista_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package"
