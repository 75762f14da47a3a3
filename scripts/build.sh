#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR) with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
GENERATOR=()
command -v ninja >/dev/null && GENERATOR=(-G Ninja)
# A configure that failed half-way leaves a cache but no build files: configure again then.
if [ ! -f "$BUILD_DIR/build.ninja" ] && [ ! -f "$BUILD_DIR/Makefile" ]; then
  cmake -S . -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
    -DCMAKE_CXX_COMPILER=clang++ "$@"
fi
# moc under Ninja misses a header newly added to a globbed target: start its step afresh when the
# set of headers has changed since the last build.
headers_stamp="$BUILD_DIR/.headers.sha1"
headers_now=$(find src -name '*.h' | sort | sha1sum | cut -d' ' -f1)
if [ "$(cat "$headers_stamp" 2>/dev/null)" != "$headers_now" ]; then
  rm -rf "$BUILD_DIR"/src/*_autogen "$BUILD_DIR"/src/CMakeFiles/*_autogen.dir/ParseCache.txt
fi
cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}"
echo "$headers_now" > "$headers_stamp"
