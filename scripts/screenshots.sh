#!/usr/bin/env bash
# Starts the real program under Xvfb (through its end-to-end test) and keeps its screenshots in docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest -R '^tst_runner_window$' --output-on-failure)
mkdir -p docs/screenshots
cp "$BUILD_DIR/screenshots/home.png" "$BUILD_DIR/screenshots/about.png" docs/screenshots/
