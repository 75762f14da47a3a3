#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=$(realpath "${BUILD_DIR:-build}")
# The local object store, for "Sync Data" on a machine without a configured one.
source scripts/s3_peer.sh
start_s3_peer
trap stop_s3_peer EXIT
# The application starts the AI service with "python3" from its own folder: Debian's interpreter has
# the service's modules, a python3 earlier on PATH may not.
export PATH=/usr/bin:$PATH
cd ai-service
"$BUILD_DIR/verdalis_kernvista" "$@"
