#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs the whole suite.
# Leak reports are off: coroutines still waiting on the store thread when a test process ends are
# reported as leaked, though nothing leaks while the program runs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-asan}
BUILD_DIR=$BUILD_DIR bash scripts/build.sh -DVERDALIS_SANITIZE=ON -DVERDALIS_BUILD_BENCH=OFF
cd "$BUILD_DIR"
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure --parallel "$(( $(nproc) > 2 ? $(nproc) / 2 : 1 ))" "$@"
