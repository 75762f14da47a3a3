#!/usr/bin/env bash
# Compiles the runner's Windows-only layer and its resource script with the MinGW cross tools, links the
# probe program from them, and checks what the resources declare.
set -euo pipefail
SRC=${1:?source directory of the Windows layer}
OUT=${2:?output directory}
CXX=x86_64-w64-mingw32-g++
WINDRES=x86_64-w64-mingw32-windres
for tool in "$CXX" "$WINDRES"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/setup.sh)"; exit 1; }
done
rm -rf "$OUT" && mkdir -p "$OUT"

objects=()
# The application's own Windows calls (AI service child: job object, console events) link in as well.
PLATFORM_SRC=${3:-$SRC/../../platform/win32}
for source in "$SRC"/*.cpp "$PLATFORM_SRC"/*.cpp; do
  object="$OUT/$(basename "$source" .cpp).o"
  "$CXX" -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -c "$source" -o "$object"
  objects+=("$object")
done
"$WINDRES" -I "$SRC" "$SRC/runner.rc" -O coff -o "$OUT/runner_res.o"

# The probe (tests/runner/win32_layer_probe.cpp) calls every entry of the layer, linked like the real
# program; runner_wine runs it.
"$CXX" -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I "$SRC" "$(dirname "$0")/win32_layer_probe.cpp" \
  "${objects[@]}" "$OUT/runner_res.o" -o "$OUT/probe.exe" -lshell32 -lole32 -lversion -lgdi32 -lcrypt32 -static

fail=0
expect() { # file, text, encoding (s: 8-bit, l: UTF-16LE)
  if ! strings -e "$3" "$1" | grep -qF -- "$2"; then echo "resource lacks: $2"; fail=1; fi
}
res="$OUT/runner_res.o"
expect "$res" 'requireAdministrator' s
expect "$res" 'PerMonitorV2' s
for id in 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 35138b9a-5d96-4fbd-8e2d-a2440225f93a; do
  expect "$res" "$id" s
done
expect "$res" 'verdalis_kernvista.exe' l
expect "$res" 'ProductVersion' l
expect "$res" '1.0.0' l
for entry in FileDescription InternalName ProductName OriginalFilename FileVersion; do expect "$res" "$entry" l; done

# The icon group: 16, 32 and 48 pixel images at 32 bits per pixel.
python3 - "$SRC/app_icon.ico" <<'PY' || fail=1
import struct, sys
data = open(sys.argv[1], 'rb').read()
reserved, kind, count = struct.unpack_from('<HHH', data, 0)
sizes = []
for i in range(count):
    w, h, colours, _, planes, bits, size, offset = struct.unpack_from('<BBBBHHII', data, 6 + 16 * i)
    sizes.append((w or 256, h or 256, bits))
if kind != 1 or sorted(sizes) != [(16, 16, 32), (32, 32, 32), (48, 48, 32)]:
    print('icon images are', sizes); sys.exit(1)
PY
if ! x86_64-w64-mingw32-objdump -h "$OUT/probe.exe" | grep -q '\.rsrc'; then echo "probe has no resources"; fail=1; fi
if [ "$fail" -ne 0 ]; then exit 1; fi
echo "Windows layer and resources compile; resources declare what they must."
