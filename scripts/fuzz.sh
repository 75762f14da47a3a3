#!/usr/bin/env bash
# Builds the libFuzzer targets with ASan and UBSan and runs each from its seed corpus for its share of
# a bounded time (FUZZ_SECONDS in all, default 60). Fails on a crash or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
TARGETS=3
SECONDS_PER_TARGET=$(( ${FUZZ_SECONDS:-60} / TARGETS ))
[ "$SECONDS_PER_TARGET" -ge 1 ] || SECONDS_PER_TARGET=1
if [ ! -f "$FUZZ_BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVERDALIS_FUZZ=ON -DVERDALIS_BUILD_TESTS=OFF -DVERDALIS_BUILD_BENCH=OFF
fi
cmake --build "$FUZZ_BUILD_DIR" --target fuzz_exif fuzz_condition_list fuzz_cloud_documents --parallel "$(nproc)"
corpus="$FUZZ_BUILD_DIR/corpus/exif"
mkdir -p "$corpus"
/usr/bin/python3 fuzz/make_seeds.py "$corpus"
"$FUZZ_BUILD_DIR/fuzz/fuzz_exif" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -timeout=10 "$corpus"

# The AI service's condition lists, read element by element, against Qt's parse of the whole.
lists="$FUZZ_BUILD_DIR/corpus/condition_list"
mkdir -p "$lists"
printf '[]' >"$lists/empty"
printf '[{"name":"disease","confidence":0.9,"box":{"x":1,"y":2,"width":3,"height":4}},{"name":"insect"}]' >"$lists/two"
printf '[{"name":"abiotic","tags":["],[","}{"],"note":"say \\"]\\""} , {"name":"x"}]' >"$lists/texts"
printf '[{"name":"insect"},]' >"$lists/trailing"
"$FUZZ_BUILD_DIR/fuzz/fuzz_condition_list" -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 -timeout=10 "$lists"

# Cloud documents as the store answers them, read with every check a download makes.
documents="$FUZZ_BUILD_DIR/corpus/cloud_documents"
mkdir -p "$documents"
/usr/bin/python3 fuzz/make_cloud_seeds.py "$documents"
"$FUZZ_BUILD_DIR/fuzz/fuzz_cloud_documents" -max_total_time="$SECONDS_PER_TARGET" -max_len=16384 -timeout=10 \
  "$documents"
