#!/usr/bin/env bash
# Builds the Data Protection layer with its probe (tests/platform/dpapi_probe.cpp) with the MinGW cross
# compiler and runs it under Wine.
set -euo pipefail
SRC=${1:?source directory of the Windows platform layer}
OUT=${2:?output directory}
source "$(dirname "$0")/../wine_env.sh"
CXX=x86_64-w64-mingw32-g++
command -v "$CXX" >/dev/null || { echo "missing $CXX (see scripts/setup.sh)"; exit 1; }
rm -rf "$OUT" && mkdir -p "$OUT"
"$CXX" -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I "$SRC" "$(dirname "$0")/dpapi_probe.cpp" \
  "$SRC/user_protection.cpp" -o "$OUT/dpapi_probe.exe" -lcrypt32 -static
"$WINE64" "$OUT/dpapi_probe.exe" </dev/null
