#!/usr/bin/env bash
# Installs what is needed, builds, and starts the application. Without real cloud settings it first
# starts local stand-ins for the cloud services (see scripts/local_cloud.sh) and stops them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=$(realpath "${BUILD_DIR:-build}")
# The local object store, for "Sync Data" on a machine without a configured one.
source scripts/s3_peer.sh
# shellcheck source=scripts/local_cloud.sh
source scripts/local_cloud.sh
start_s3_peer
trap stop_s3_peer EXIT
if ! real_cloud_settings_given; then
  trap 'stop_local_cloud; stop_s3_peer' EXIT
  start_local_cloud "$BUILD_DIR/local-cloud"
fi
# The application starts the AI service with "python3": Debian's interpreter has the service's
# modules, a python3 earlier on PATH may not.
export PATH=/usr/bin:$PATH
# The program as installed, beside the build: it finds its service and assets from its own location.
cmake --install "$BUILD_DIR" --prefix "$BUILD_DIR/installed" >/dev/null
"$BUILD_DIR/installed/bin/verdalis-kernvista" "$@"
